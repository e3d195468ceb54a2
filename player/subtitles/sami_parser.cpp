/*
 * Parses SAMI text in two passes. The first scans a lower-cased copy for SYNC tags and records
 * each tag's span and start time. The second splits each stretch between one recorded SYNC tag and
 * the next into per-class text, using the classed P tags in it. A class's cue stays open until a
 * later block mentions that class, which closes it at that block's time, clamped between a
 * shortest and a longest length; cues still open at the end get a fixed length. Positions found in
 * the lower-cased copy are used on the original text, so the two must line up character for
 * character.
 */
#include "player/subtitles/sami_parser.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "player/core/text_utils.h"
#include "player/platform/text.h"
#include "player/subtitles/subtitle_markup.h"
#include "player/subtitles/subtitle_text.h"

namespace {

// SYNC Start values are milliseconds: Start=1500 gives 1.5 s.
constexpr double kStartUnitsPerSecond = 1000.0;
// A cue closed by a later sync lasts at least kShortestCueSec and at most kLongestCueSec.
constexpr double kShortestCueSec = 0.2;
constexpr double kLongestCueSec = 12.0;
// Length given to each cue still open after the last sync block.
constexpr double kLastCueSec = 4.0;

bool isTagNameEnd(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'>';
}

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

struct SyncPoint {
    size_t tagStart;  // position of '<'
    size_t tagEnd;    // just after '>'
    double timeSec;
};

struct OpenCue {
    double start;
    std::wstring text;
};

// Finds `lowerWord` (a tag opener such as "<sync") in lower[from, to) followed
// by a tag-name end; npos when none.
size_t findTagOpener(std::wstring_view lower, std::wstring_view lowerWord, size_t from, size_t to) {
    // A hit not followed by a tag-name end is rejected and the search resumes after it; looking
    // for "<p" skips "<param" because 'a' follows.
    while (from < to) {
        // Truncating to `to` keeps a match from running past the end of the range.
        size_t at = lower.substr(0, to).find(lowerWord, from);
        if (at == std::wstring_view::npos) {
            return std::wstring_view::npos;
        }
        const size_t after = at + lowerWord.size();
        if (after >= to) {
            return std::wstring_view::npos;  // the opener ends the range
        }
        if (isTagNameEnd(lower[after])) {
            return at;
        }
        from = after;
    }
    return std::wstring_view::npos;
}

std::optional<double> syncTime(std::wstring_view tag) {
    const std::wstring start = samiAttribute(tag, L"start");
    if (start.empty()) {
        return std::nullopt;
    }
    const auto number = readLeadingNumber(start);
    if (!number) {
        return std::nullopt;
    }
    const double seconds = *number / kStartUnitsPerSecond;
    // Negative or NaN times become 0 rather than dropping the sync, so Start=-200 reads as 0 s.
    return (std::isnan(seconds) || seconds < 0.0) ? 0.0 : seconds;
}

// Class -> block text for one sync block; `lower` is the lower-cased whole text.
std::map<std::wstring, std::wstring> syncBlock(std::wstring_view text, std::wstring_view lower,
                                               size_t begin, size_t end) {
    // tagStart is the '<' of a classed P tag; textStart is just after its '>'.
    struct Paragraph {
        std::wstring className;
        size_t tagStart;
        size_t textStart;
    };
    std::vector<Paragraph> paragraphs;
    size_t search = begin;
    while (search < end) {
        const size_t at = findTagOpener(lower, L"<p", search, end);
        if (at == std::wstring_view::npos) {
            break;
        }
        // The tag's '>' must lie inside the block; a P tag cut off by the block end stops the
        // scan.
        const size_t close = lower.substr(0, end).find(L'>', at + 2);
        if (close == std::wstring_view::npos) {
            break;
        }
        std::wstring className =
            toUpperWide(samiAttribute(text.substr(at, close + 1 - at), L"class"));
        // P tags without a CLASS are not recorded. Their text therefore stays inside the preceding
        // classed paragraph, and text before the first classed P is dropped.
        if (!className.empty()) {
            paragraphs.push_back({std::move(className), at, close + 1});
        }
        search = close + 1;
    }

    std::map<std::wstring, std::wstring> texts;
    // With no classed paragraph at all, the whole block is filed under "DEFAULT".
    if (paragraphs.empty()) {
        texts[L"DEFAULT"] = samiBlockText(text.substr(begin, end - begin));
        return texts;
    }
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        // Each paragraph runs up to the next classed P tag or the block end. A class repeated
        // within one block keeps only its last paragraph, because the map entry is overwritten.
        const size_t textEnd = i + 1 < paragraphs.size() ? paragraphs[i + 1].tagStart : end;
        texts[paragraphs[i].className] =
            samiBlockText(text.substr(paragraphs[i].textStart, textEnd - paragraphs[i].textStart));
    }
    return texts;
}

}  // namespace

std::wstring samiAttribute(std::wstring_view tag, std::wstring_view lowerName) {
    if (lowerName.empty()) {
        return {};
    }
    // Matching runs on a lower-cased copy, while values are cut from the original tag so their
    // case is kept.
    std::wstring lower(tag);
    for (wchar_t& c : lower) {
        c = platform::asciiToLower(c);
    }
    const size_t n = lower.size();
    size_t search = 0;
    while (true) {
        const size_t at = lower.find(lowerName, search);
        if (at == std::wstring::npos) {
            return {};
        }
        size_t q = at + lowerName.size();
        search = q;
        // For "class" in "<p subclass=x class=KR>", the first hit follows 'b' and is skipped; the
        // second one matches.
        if (at > 0 && isAlnumWide(lower[at - 1])) {
            continue;  // the end of a longer word
        }
        while (q < n && isBlank(lower[q])) {
            ++q;
        }
        if (q >= n) {
            return {};
        }
        if (lower[q] != L'=') {
            continue;
        }
        ++q;
        while (q < n && isBlank(lower[q])) {
            ++q;
        }
        if (q >= n) {
            return {};
        }
        const wchar_t mark = tag[q];
        // A quoted value runs to the matching quote, or to the end of the tag text when the quote
        // is unclosed.
        if (mark == L'"' || mark == L'\'') {
            const size_t close = tag.find(mark, q + 1);
            const size_t valueEnd = close == std::wstring_view::npos ? n : close;
            return std::wstring(tag.substr(q + 1, valueEnd - (q + 1)));
        }
        // A bare value stops at a blank, '>' or '/', so "<sync start=1000>" gives "1000".
        size_t valueEnd = q;
        while (valueEnd < n && !isBlank(tag[valueEnd]) && tag[valueEnd] != L'>' &&
               tag[valueEnd] != L'/') {
            ++valueEnd;
        }
        return std::wstring(tag.substr(q, valueEnd - q));
    }
}

std::wstring samiBlockText(std::wstring_view fragment) {
    // A BR tag is converted only when some '>' lies at or after i + 3. This guarantees that the
    // find for its closing '>' cannot return npos.
    const size_t lastAngle = fragment.rfind(L'>');
    std::wstring out;
    out.reserve(fragment.size());
    size_t i = 0;
    while (i < fragment.size()) {
        const wchar_t c = fragment[i];
        if (c == L'\r') {
            ++i;
            continue;
        }
        if (c == L'\n') {
            out += L' ';
            ++i;
            continue;
        }
        // Requiring i + 3 < size leaves a "<br" at the very end as literal text. Requiring '>',
        // '/' or a blank after it rejects names such as "<bra".
        if (c == L'<' && i + 3 < fragment.size() &&
            platform::asciiToLower(fragment[i + 1]) == L'b' &&
            platform::asciiToLower(fragment[i + 2]) == L'r') {
            const wchar_t after = fragment[i + 3];
            if ((after == L'>' || after == L'/' || isBlank(after)) && lastAngle != fragment.npos &&
                lastAngle >= i + 3) {
                out += L'\n';
                i = fragment.find(L'>', i + 3) + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return cleanSubtitleMarkup(out);
}

std::map<std::wstring, std::vector<SubtitleCue>> parseSami(std::wstring_view text) {
    const std::wstring lower = toLowerWide(std::wstring(text));

    std::vector<SyncPoint> syncs;
    size_t search = 0;
    while (search < lower.size()) {
        const size_t at = findTagOpener(lower, L"<sync", search, lower.size());
        if (at == std::wstring::npos) {
            break;
        }
        // The search starts past "<sync", so the '>' found closes this tag.
        const size_t close = lower.find(L'>', at + 5);
        if (close == std::wstring::npos) {
            break;
        }
        // A SYNC tag without a readable Start is not recorded, so the text after it falls into the
        // previous recorded sync's block.
        if (auto time = syncTime(text.substr(at, close + 1 - at))) {
            syncs.push_back({at, close + 1, *time});
        }
        search = close + 1;
    }

    std::map<std::wstring, std::vector<SubtitleCue>> result;
    std::map<std::wstring, OpenCue> open;
    auto addCue = [&](const std::wstring& className, double start, double end, std::wstring text) {
        // Cues whose end is not after their start are dropped.
        if (end > start) {
            result[className].push_back({start, end, std::move(text)});
        }
    };
    for (size_t k = 0; k < syncs.size(); ++k) {
        const size_t begin = syncs[k].tagEnd;
        const size_t end = k + 1 < syncs.size() ? syncs[k + 1].tagStart : text.size();
        if (begin >= end) {
            continue;  // back-to-back SYNC tags end nothing
        }
        const double syncSec = syncs[k].timeSec;
        // For each class in the block, its open cue is closed first, at this sync's time. A new
        // cue opens only for non-empty text, so an empty paragraph just ends the class's cue. For
        // a cue opened at 10 s, a block at 10.05 s gives an end of 10.2 s, and a block at 30 s
        // gives 22 s. Classes absent from the block stay open.
        for (auto& [className, blockText] : syncBlock(text, lower, begin, end)) {
            if (auto it = open.find(className); it != open.end()) {
                const double start = it->second.start;
                const double endSec =
                    std::min(std::max(syncSec, start + kShortestCueSec), start + kLongestCueSec);
                addCue(className, start, endSec, std::move(it->second.text));
                open.erase(it);
            }
            if (!blockText.empty()) {
                open.emplace(className, OpenCue{syncSec, std::move(blockText)});
            }
        }
    }
    // Cues left open end kLastCueSec after their start; a cue starting at 95 s ends at 99 s.
    for (auto& [className, cue] : open) {
        addCue(className, cue.start, cue.start + kLastCueSec, std::move(cue.text));
    }
    return result;
}
