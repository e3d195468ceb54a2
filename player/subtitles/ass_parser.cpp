/*
 * Turns ASS/SSA subtitle text into timed cues. Lines are scanned one by one, and only those inside
 * an [Events] section count. A Format line there sets which columns hold start, end and text;
 * without one, the ten-column layout is assumed. Each Dialogue line is split so the text column
 * keeps its own commas, its timestamps are parsed, vector drawings are dropped, and cleanAssText
 * strips override blocks and escapes before the cue is kept.
 */
#include "player/subtitles/ass_parser.h"

#include <algorithm>

#include "player/core/text_utils.h"
#include "player/platform/text.h"
#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_markup.h"
#include "player/subtitles/subtitle_text.h"

namespace {

constexpr int kFormatMaxSplits = 64;

// Prefix test without lower-casing a copy of a possibly huge line.
bool startsWithNoCase(std::wstring_view text, std::wstring_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (platform::asciiToLower(text[i]) != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

// Any of these drawing-mode tags anywhere in the text field drops the whole cue.
bool isVectorDrawing(std::wstring_view field) {
    return field.find(L"\\p1") != field.npos || field.find(L"\\p2") != field.npos ||
           field.find(L"\\p4") != field.npos;
}

// splitAssFields into views of `text`, reusing `fields`.
void splitAssFieldViews(std::wstring_view text, int maxSplits,
                        std::vector<std::wstring_view>& fields) {
    fields.clear();
    int splits = 0;
    size_t fieldStart = 0;
    // After maxSplits commas the remainder, commas included, becomes the last field. Splitting "a,
    // b,c,d" at 2 gives "a", "b" and "c,d".
    for (size_t i = 0; i < text.size() && splits < maxSplits; ++i) {
        if (text[i] == L',') {
            fields.push_back(trimmedView(text.substr(fieldStart, i - fieldStart)));
            fieldStart = i + 1;
            ++splits;
        }
    }
    // The last field is not trimmed.
    fields.push_back(text.substr(fieldStart));
}

}  // namespace

std::vector<std::wstring> splitAssFields(std::wstring_view text, int maxSplits) {
    std::vector<std::wstring_view> fields;
    splitAssFieldViews(text, maxSplits, fields);
    return {fields.begin(), fields.end()};
}

std::wstring cleanAssText(std::wstring_view text) {
    // Never longer than the field: written by index into one buffer.
    std::wstring out(text.size(), L'\0');
    size_t n = 0;
    bool inBlock = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'{') {
            inBlock = true;
            continue;
        }
        if (c == L'}') {
            inBlock = false;
            continue;
        }
        if (inBlock) {
            continue;
        }
        if (c == L'\\' && i + 1 < text.size()) {
            const wchar_t next = text[i + 1];
            if (next == L'N' || next == L'n') {
                out[n++] = L'\n';
                ++i;
                continue;
            }
            if (next == L'h') {
                out[n++] = L' ';
                ++i;
                continue;
            }
        }
        out[n++] = c;
    }
    out.resize(n);
    cleanSubtitleMarkupInPlace(out);
    return out;
}

std::vector<SubtitleCue> parseAss(std::wstring_view text) {
    std::vector<SubtitleCue> cues;
    bool inEvents = false;
    // The usual ten-column event layout, for files without a Format line.
    int startColumn = 1;
    int endColumn = 2;
    int textColumn = 9;
    int columnCount = 10;
    std::vector<std::wstring_view> fields;

    for (size_t begin = 0; begin != std::wstring_view::npos;) {
        const LineSpan span = lineSpanAt(text, begin);
        begin = span.next;
        const std::wstring_view line = trimmedView(text.substr(span.begin, span.end - span.begin));
        if (line.empty() || line.front() == L';') {
            continue;
        }
        if (line.front() == L'[' && line.back() == L']') {
            // Any other section header turns the events section off; the size test demands exactly
            // "[events]".
            inEvents = line.size() == 8 && startsWithNoCase(line, L"[events]");
            continue;
        }
        if (!inEvents) {
            continue;
        }
        if (startsWithNoCase(line, L"format:")) {
            // Seven characters skip "format:". Column indices are remembered for the Dialogue
            // lines that follow.
            splitAssFieldViews(line.substr(7), kFormatMaxSplits, fields);
            columnCount = static_cast<int>(fields.size());
            for (size_t i = 0; i < fields.size(); ++i) {
                const std::wstring name = toLowerWide(trimWhitespace(fields[i]));
                if (name == L"start") {
                    startColumn = static_cast<int>(i);
                } else if (name == L"end") {
                    endColumn = static_cast<int>(i);
                } else if (name == L"text") {
                    textColumn = static_cast<int>(i);
                }
            }
        } else if (startsWithNoCase(line, L"dialogue:")) {
            const std::wstring_view rest = trimmedView(line.substr(9));
            // Splits at least up to the text column, so with ten columns nine commas are split and
            // field 9 keeps the rest of the line.
            splitAssFieldViews(rest, std::max(columnCount - 1, textColumn), fields);
            const int largest = std::max({startColumn, endColumn, textColumn});
            // A line with too few fields for any needed column is skipped.
            if (largest >= static_cast<int>(fields.size())) {
                continue;
            }
            const auto start = parseSubtitleTimestamp(fields[static_cast<size_t>(startColumn)]);
            const auto end = parseSubtitleTimestamp(fields[static_cast<size_t>(endColumn)]);
            // Cues whose end is not after their start are dropped.
            if (!start || !end || !(*start < *end)) {
                continue;
            }
            const std::wstring_view field = fields[static_cast<size_t>(textColumn)];
            if (isVectorDrawing(field)) {
                continue;
            }
            std::wstring cleaned = cleanAssText(field);
            // Lines that clean to nothing yield no cue.
            if (!cleaned.empty()) {
                cues.push_back({*start, *end, std::move(cleaned)});
            }
        }
    }
    return cues;
}
