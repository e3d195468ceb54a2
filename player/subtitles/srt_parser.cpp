#include "player/subtitles/srt_parser.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "player/core/text_utils.h"
#include "player/subtitles/subtitle_markup.h"
#include "player/subtitles/subtitle_text.h"

namespace {

constexpr std::wstring_view kArrow = L"-->";
constexpr size_t kEnd = std::wstring_view::npos;

bool hasArrow(std::wstring_view line) {
    return line.find(kArrow) != std::wstring_view::npos;
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool isDigitsOnly(std::wstring_view text) {
    if (text.empty()) {
        return false;
    }
    for (wchar_t c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

struct Field {
    double value;
    size_t used;  // characters of the field the number took
};

// Plain digits with an optional fraction are read here, exactly as strtod
// would round them (an integer below 2^53 over a power of ten); anything
// else (signs, blanks, exponents, long digit runs) goes to the C library.
std::optional<Field> readField(std::wstring_view field) {
    constexpr int kMaxDigits = 15;
    size_t i = 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    while (i < field.size() && isDigit(field[i]) && digits < kMaxDigits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(field[i] - L'0');
        ++i;
        ++digits;
    }
    bool simple = digits > 0;
    std::uint64_t scale = 1;
    if (simple && i < field.size() && (field[i] == L'.' || field[i] == L',')) {
        ++i;
        while (i < field.size() && isDigit(field[i]) && digits < kMaxDigits) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(field[i] - L'0');
            scale *= 10;
            ++i;
            ++digits;
        }
    }
    if (simple && i < field.size()) {
        const wchar_t next = field[i];
        simple = !isDigit(next) && next != L'e' && next != L'E' && next != L'.' && next != L',';
    }
    if (simple) {
        return Field{static_cast<double>(mantissa) / static_cast<double>(scale), i};
    }
    std::wstring copy(field);
    for (wchar_t& c : copy) {
        if (c == L',') {
            c = L'.';
        }
    }
    size_t used = 0;
    const auto value = readLeadingNumber(copy, &used);
    if (!value) {
        return std::nullopt;
    }
    return Field{*value, used};
}

struct Timestamp {
    double seconds;
    bool whole;  // the number of the last field ran to the end of the text
};

std::optional<Timestamp> readTimestamp(std::wstring_view text) {
    const std::wstring_view value = trimmedView(text);
    double parts[3] = {0.0, 0.0, 0.0};
    size_t count = 0;
    size_t partStart = 0;
    bool whole = false;
    while (true) {
        if (count == 3) {
            return std::nullopt;  // a fourth part
        }
        const size_t colon = value.find(L':', partStart);
        const size_t partEnd = colon == kEnd ? value.size() : colon;
        const auto field = readField(value.substr(partStart, partEnd - partStart));
        if (!field) {
            return std::nullopt;
        }
        parts[count++] = field->value;
        // The timestamp ends where its digits end: a colon after other
        // characters belongs to what follows (cue settings glued to the time).
        if (colon == kEnd || partStart + field->used != partEnd) {
            whole = partStart + field->used == value.size();
            break;
        }
        partStart = colon + 1;
    }
    if (count == 3) {
        return Timestamp{parts[0] * 3600.0 + parts[1] * 60.0 + parts[2], whole};
    }
    if (count == 2) {
        return Timestamp{parts[0] * 60.0 + parts[1], whole};
    }
    return std::nullopt;
}

struct Timing {
    double start;
    double end;
    bool whole;  // the start reads as nothing but a timestamp
};

std::optional<Timing> readTiming(std::wstring_view line) {
    const size_t arrow = line.find(kArrow);
    if (arrow == kEnd) {
        return std::nullopt;
    }
    std::wstring_view endText = trimmedView(line.substr(arrow + kArrow.size()));
    const size_t settings = endText.find_first_of(L" \t");
    if (settings != kEnd) {
        endText = endText.substr(0, settings);
    }
    const auto start = readTimestamp(line.substr(0, arrow));
    const auto end = readTimestamp(endText);
    if (!start || !end) {
        return std::nullopt;
    }
    return Timing{start->seconds, end->seconds, start->whole};
}

// A line that reads as a timing line from its first character: it starts a
// cue even where the blank line before it is missing.
bool isWholeTimingLine(std::wstring_view trimmed) {
    if (trimmed.empty() || !isDigit(trimmed.front()) || !hasArrow(trimmed)) {
        return false;
    }
    const auto timing = readTiming(trimmed);
    return timing && timing->whole;
}

// WebVTT timestamps follow that format's own rules: "[h...:]mm:ss.ttt" with
// exactly two minute and second digits (each at most 59), exactly three
// fraction digits and a point; any count of hour digits.
bool isVttSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r';
}

struct VttDigits {
    double value = 0.0;
    size_t count = 0;
};

VttDigits collectDigits(std::wstring_view text, size_t& pos) {
    VttDigits digits;
    while (pos < text.size() && isDigit(text[pos])) {
        digits.value = digits.value * 10.0 + static_cast<double>(text[pos] - L'0');
        ++digits.count;
        ++pos;
    }
    return digits;
}

bool takeChar(std::wstring_view text, size_t& pos, wchar_t c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

std::optional<double> collectVttTimestamp(std::wstring_view text, size_t& pos) {
    const VttDigits first = collectDigits(text, pos);
    if (first.count == 0) {
        return std::nullopt;
    }
    const bool firstIsHours = first.count != 2 || first.value > 59;
    if (!takeChar(text, pos, L':')) {
        return std::nullopt;
    }
    const VttDigits second = collectDigits(text, pos);
    if (second.count != 2) {
        return std::nullopt;
    }
    double hours = 0.0;
    double minutes = first.value;
    double seconds = second.value;
    if (firstIsHours || (pos < text.size() && text[pos] == L':')) {
        if (!takeChar(text, pos, L':')) {
            return std::nullopt;
        }
        const VttDigits third = collectDigits(text, pos);
        if (third.count != 2) {
            return std::nullopt;
        }
        hours = first.value;
        minutes = second.value;
        seconds = third.value;
    }
    if (!takeChar(text, pos, L'.')) {
        return std::nullopt;
    }
    const VttDigits fraction = collectDigits(text, pos);
    if (fraction.count != 3 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    const double total = hours * 3600.0 + minutes * 60.0 + seconds + fraction.value / 1000.0;
    if (!std::isfinite(total)) {
        return std::nullopt;
    }
    return total;
}

void skipVttSpace(std::wstring_view text, size_t& pos) {
    while (pos < text.size() && isVttSpace(text[pos])) {
        ++pos;
    }
}

// "start --> end", then settings, which are not kept.
std::optional<Timing> readVttTiming(std::wstring_view line) {
    size_t pos = 0;
    skipVttSpace(line, pos);
    const auto start = collectVttTimestamp(line, pos);
    if (!start) {
        return std::nullopt;
    }
    skipVttSpace(line, pos);
    if (line.substr(pos, kArrow.size()) != kArrow) {
        return std::nullopt;
    }
    pos += kArrow.size();
    skipVttSpace(line, pos);
    const auto end = collectVttTimestamp(line, pos);
    if (!end) {
        return std::nullopt;
    }
    return Timing{*start, *end, true};
}

// The file's first line: "WEBVTT" alone or followed by a space or tab and
// any text, after an optional byte-order mark.
bool hasVttSignature(std::wstring_view text) {
    if (!text.empty() && text.front() == 0xFEFF) {
        text.remove_prefix(1);
    }
    constexpr std::wstring_view kSignature = L"WEBVTT";
    if (!startsWith(text, kSignature)) {
        return false;
    }
    if (text.size() == kSignature.size()) {
        return true;
    }
    const wchar_t next = text[kSignature.size()];
    return next == L' ' || next == L'\t' || next == L'\n' || next == L'\r';
}

enum class Dialect { Srt, WebVtt };

std::vector<SubtitleCue> parseCueBlocks(std::wstring_view text, Dialect dialect) {
    auto lineOf = [&](const LineSpan& span) {
        return text.substr(span.begin, span.end - span.begin);
    };
    std::vector<SubtitleCue> cues;
    const bool vtt = dialect == Dialect::WebVtt;
    if (vtt && !hasVttSignature(text)) {
        return cues;
    }
    auto timingOf = [vtt](std::wstring_view line) {
        return vtt ? readVttTiming(line) : readTiming(line);
    };
    std::wstring collected;
    size_t cursor = 0;  // start of the current line; kEnd past the last one
    while (cursor != kEnd) {
        LineSpan line = lineSpanAt(text, cursor);
        const std::wstring_view current = trimmedView(lineOf(line));
        if (current.empty()) {
            cursor = line.next;
            continue;
        }
        if (vtt && (startsWith(current, L"WEBVTT") || startsWith(current, L"NOTE") ||
                    startsWith(current, L"STYLE"))) {
            cursor = line.next;
            continue;
        }
        std::wstring_view timingLine;
        if (hasArrow(current)) {
            timingLine = current;
        } else if (line.next != kEnd && hasArrow(lineOf(lineSpanAt(text, line.next)))) {
            line = lineSpanAt(text, line.next);  // the current line numbers the cue
            timingLine = trimmedView(lineOf(line));
        } else {
            timingLine = current;
        }
        const auto timing = timingOf(timingLine);
        if (!timing) {
            cursor = line.next;
            continue;
        }

        // The text is the stretch of lines up to the stop; cleaning splits
        // lines with the same breaks, so it reads the stretch unjoined.
        size_t textBegin = kEnd;
        size_t textEnd = 0;
        size_t next = line.next;
        while (next != kEnd) {
            const LineSpan textLine = lineSpanAt(text, next);
            const std::wstring_view trimmed = trimmedView(lineOf(textLine));
            // WebVTT cue text never holds an arrow: such a line starts the next block.
            if (trimmed.empty() || (vtt ? hasArrow(trimmed) : isWholeTimingLine(trimmed))) {
                break;
            }
            // A digits-only line right before a timing line numbers the next
            // cue that lacks its blank separator.
            if (dialect == Dialect::Srt && isDigitsOnly(trimmed) && textLine.next != kEnd &&
                hasArrow(lineOf(lineSpanAt(text, textLine.next)))) {
                break;
            }
            if (textBegin == kEnd) {
                textBegin = textLine.begin;
            }
            textEnd = textLine.end;
            next = textLine.next;
        }
        if (textBegin != kEnd && timing->end > timing->start) {
            collected.assign(text.substr(textBegin, textEnd - textBegin));
            cleanSubtitleMarkupInPlace(collected,
                                       vtt ? MarkupDialect::WebVtt : MarkupDialect::Common);
            if (!collected.empty()) {
                cues.push_back({timing->start, timing->end, collected});
            }
        }
        cursor = next;
    }
    return cues;
}

}  // namespace

std::optional<double> parseSubtitleTimestamp(std::wstring_view text) {
    const auto timestamp = readTimestamp(text);
    if (!timestamp) {
        return std::nullopt;
    }
    return timestamp->seconds;
}

std::optional<std::pair<double, double>> parseCueTiming(std::wstring_view line) {
    const auto timing = readTiming(line);
    if (!timing) {
        return std::nullopt;
    }
    return std::make_pair(timing->start, timing->end);
}

std::vector<SubtitleCue> parseSrt(std::wstring_view text) {
    return parseCueBlocks(text, Dialect::Srt);
}

std::vector<SubtitleCue> parseWebVtt(std::wstring_view text) {
    return parseCueBlocks(text, Dialect::WebVtt);
}
