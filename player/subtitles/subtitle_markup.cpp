#include "player/subtitles/subtitle_markup.h"

#include <array>
#include <cstring>

#include "player/platform/text.h"
#include "player/subtitles/subtitle_text.h"

namespace {

struct Entity {
    std::wstring_view name;  // lower case, with '&' and ';'
    wchar_t common;          // replacement; 0 when the dialect does not decode it
    wchar_t webVtt;
};

// Table order is the decoding order: an "&amp;" turns into an '&' that may
// start one of the entities after it ("&amp;lt;" ends as "<") but none before.
constexpr size_t kAmpersand = 1;
constexpr std::array<Entity, 12> kEntities = {{
    {L"&nbsp;", L' ', L'\u00A0'},
    {L"&amp;", L'&', L'&'},
    {L"&lt;", L'<', L'<'},
    {L"&gt;", L'>', L'>'},
    {L"&quot;", L'"', L'"'},
    {L"&apos;", L'\'', L'\''},
    {L"&#39;", L'\'', L'\''},
    {L"&#x27;", L'\'', L'\''},
    {L"&ndash;", L'\u2013', L'\u2013'},
    {L"&mdash;", L'\u2014', L'\u2014'},
    {L"&lrm;", 0, L'\u200E'},
    {L"&rlm;", 0, L'\u200F'},
}};

// The first entity from `firstIndex` on whose name without its leading '&'
// stands at text[at...]; kEntities.size() when none.
size_t entityAfterAmpersand(const std::wstring& text, size_t at, size_t firstIndex,
                            MarkupDialect dialect) {
    for (size_t k = firstIndex; k < kEntities.size(); ++k) {
        const Entity& entity = kEntities[k];
        if ((dialect == MarkupDialect::WebVtt ? entity.webVtt : entity.common) == 0) {
            continue;
        }
        const std::wstring_view tail = entity.name.substr(1);
        if (text.size() - at < tail.size()) {
            continue;
        }
        size_t i = 0;
        while (i < tail.size() && platform::asciiToLower(text[at + i]) == tail[i]) {
            ++i;
        }
        if (i == tail.size()) {
            return k;
        }
    }
    return kEntities.size();
}

// Tags and override blocks out, left to right into the same buffer.
void stripTags(std::wstring& text, MarkupDialect dialect) {
    // Last closer positions tell in O(1) whether a closer exists further on;
    // without them every unclosed opener would rescan the rest of the text.
    const size_t lastBrace = text.rfind(L'}');
    const size_t lastAngle = text.rfind(L'>');
    const size_t size = text.size();
    size_t out = 0;
    size_t i = 0;
    while (i < size) {
        const wchar_t c = text[i];
        if (c == L'{' && i + 2 < size && text[i + 1] == L'\\' && lastBrace != text.npos &&
            lastBrace >= i + 3) {
            i = text.find(L'}', i + 3) + 1;
            continue;
        }
        if (c == L'<') {
            if (i + 1 < size && lastAngle != text.npos && lastAngle > i) {
                i = text.find(L'>', i + 1) + 1;
                continue;
            }
            if (dialect == MarkupDialect::WebVtt) {
                break;  // a tag never closed runs to the end of the cue
            }
        }
        text[out++] = c;
        ++i;
    }
    text.resize(out);
}

void decodeEntities(std::wstring& text, MarkupDialect dialect) {
    size_t out = 0;
    size_t i = text.find(L'&');
    if (i == std::wstring::npos) {
        return;
    }
    out = i;
    const size_t size = text.size();
    while (i < size) {
        const wchar_t c = text[i];
        if (c != L'&') {
            text[out++] = c;
            ++i;
            continue;
        }
        size_t k = entityAfterAmpersand(text, i + 1, 0, dialect);
        if (k == kEntities.size()) {
            text[out++] = c;
            ++i;
            continue;
        }
        i += kEntities[k].name.size();
        if (k == kAmpersand) {
            const size_t next = entityAfterAmpersand(text, i, kAmpersand + 1, dialect);
            if (next != kEntities.size()) {
                k = next;
                i += kEntities[k].name.size() - 1;
            }
        }
        text[out++] = dialect == MarkupDialect::WebVtt ? kEntities[k].webVtt : kEntities[k].common;
    }
    text.resize(out);
}

// A byte-order mark inside the text (files joined after decoding) is invisible
// and trimmed at both ends of a line, so no cue starts or ends with one.
bool isTrimmedEdge(wchar_t c) {
    return platform::isWideSpace(c) || c == 0xFEFF;
}

// Every line trimmed, empty ones dropped, the rest joined with LF.
void trimLines(std::wstring& text) {
    size_t out = 0;
    for (size_t begin = 0; begin != std::wstring::npos;) {
        const LineSpan line = lineSpanAt(text, begin);
        begin = line.next;
        size_t b = line.begin;
        size_t e = line.end;
        while (b < e && isTrimmedEdge(text[b])) {
            ++b;
        }
        while (e > b && isTrimmedEdge(text[e - 1])) {
            --e;
        }
        if (b == e) {
            continue;
        }
        if (out > 0) {
            text[out++] = L'\n';
        }
        // out <= b always: each kept line is preceded by at least one break.
        if (out != b) {
            std::memmove(text.data() + out, text.data() + b, (e - b) * sizeof(wchar_t));
        }
        out += e - b;
    }
    text.resize(out);
}

}  // namespace

void cleanSubtitleMarkupInPlace(std::wstring& text, MarkupDialect dialect) {
    stripTags(text, dialect);
    decodeEntities(text, dialect);
    trimLines(text);
}

std::wstring cleanSubtitleMarkup(std::wstring_view text, MarkupDialect dialect) {
    std::wstring out(text);
    cleanSubtitleMarkupInPlace(out, dialect);
    return out;
}
