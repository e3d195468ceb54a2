#include "player/subtitles/srt_parser.h"

#include <string>

#include "player/core/text_utils.h"
#include "player/subtitles/subtitle_markup.h"
#include "player/subtitles/subtitle_text.h"

namespace {

constexpr std::wstring_view kArrow = L"-->";

bool hasArrow(std::wstring_view line) {
    return line.find(kArrow) != std::wstring_view::npos;
}

bool isDigitsOnly(std::wstring_view text) {
    if (text.empty()) {
        return false;
    }
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return false;
        }
    }
    return true;
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

enum class Dialect { Srt, WebVtt };

std::vector<SubtitleCue> parseCueBlocks(std::wstring_view text, Dialect dialect) {
    constexpr size_t kEnd = std::wstring_view::npos;
    auto lineOf = [&](const LineSpan& span) {
        return text.substr(span.begin, span.end - span.begin);
    };
    std::vector<SubtitleCue> cues;
    size_t cursor = 0;  // start of the current line; kEnd past the last one
    while (cursor != kEnd) {
        LineSpan line = lineSpanAt(text, cursor);
        const std::wstring current = trimWhitespace(lineOf(line));
        if (current.empty()) {
            cursor = line.next;
            continue;
        }
        if (dialect == Dialect::WebVtt &&
            (startsWith(current, L"WEBVTT") || startsWith(current, L"NOTE") ||
             startsWith(current, L"STYLE"))) {
            cursor = line.next;
            continue;
        }
        std::wstring timingLine;
        if (hasArrow(current)) {
            timingLine = current;
        } else if (line.next != kEnd && hasArrow(lineOf(lineSpanAt(text, line.next)))) {
            line = lineSpanAt(text, line.next);  // the current line numbers the cue
            timingLine = trimWhitespace(lineOf(line));
        } else {
            timingLine = current;
        }
        const auto timing = parseCueTiming(timingLine);
        if (!timing) {
            cursor = line.next;
            continue;
        }

        std::wstring collected;
        bool first = true;
        size_t next = line.next;
        while (next != kEnd) {
            const LineSpan textLine = lineSpanAt(text, next);
            const std::wstring trimmed = trimWhitespace(lineOf(textLine));
            if (trimmed.empty()) {
                break;
            }
            // A digits-only line right before a timing line numbers the next
            // cue that lacks its blank separator.
            if (dialect == Dialect::Srt && isDigitsOnly(trimmed) && textLine.next != kEnd &&
                hasArrow(lineOf(lineSpanAt(text, textLine.next)))) {
                break;
            }
            if (!first) {
                collected += L'\n';
            }
            collected += lineOf(textLine);
            first = false;
            next = textLine.next;
        }
        std::wstring cleaned = cleanSubtitleMarkup(collected);
        if (!cleaned.empty() && timing->second > timing->first) {
            cues.push_back({timing->first, timing->second, std::move(cleaned)});
        }
        cursor = next;
    }
    return cues;
}

}  // namespace

std::optional<double> parseSubtitleTimestamp(std::wstring_view text) {
    std::wstring value = trimWhitespace(text);
    for (wchar_t& c : value) {
        if (c == L',') {
            c = L'.';
        }
    }
    double parts[3] = {0.0, 0.0, 0.0};
    size_t count = 0;
    size_t partStart = 0;
    while (true) {
        const size_t colon = value.find(L':', partStart);
        if (count == 3) {
            return std::nullopt;  // a fourth part
        }
        const size_t partEnd = colon == std::wstring::npos ? value.size() : colon;
        const auto number =
            readLeadingNumber(std::wstring_view(value).substr(partStart, partEnd - partStart));
        if (!number) {
            return std::nullopt;
        }
        parts[count++] = *number;
        if (colon == std::wstring::npos) {
            break;
        }
        partStart = colon + 1;
    }
    if (count == 3) {
        return parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
    }
    if (count == 2) {
        return parts[0] * 60.0 + parts[1];
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> parseCueTiming(std::wstring_view line) {
    const size_t arrow = line.find(kArrow);
    if (arrow == std::wstring_view::npos) {
        return std::nullopt;
    }
    const std::wstring startText = trimWhitespace(line.substr(0, arrow));
    std::wstring endText = trimWhitespace(line.substr(arrow + kArrow.size()));
    const size_t settings = endText.find_first_of(L" \t");
    if (settings != std::wstring::npos) {
        endText.resize(settings);
    }
    const auto start = parseSubtitleTimestamp(startText);
    const auto end = parseSubtitleTimestamp(endText);
    if (!start || !end) {
        return std::nullopt;
    }
    return std::make_pair(*start, *end);
}

std::vector<SubtitleCue> parseSrt(std::wstring_view text) {
    return parseCueBlocks(text, Dialect::Srt);
}

std::vector<SubtitleCue> parseWebVtt(std::wstring_view text) {
    return parseCueBlocks(text, Dialect::WebVtt);
}
