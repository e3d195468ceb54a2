#include "player/subtitles/subtitle_markup.h"

#include <array>
#include <utility>

#include "player/core/text_utils.h"
#include "player/subtitles/subtitle_text.h"

namespace {

// Order matters: "&amp;lt;" ends as "<".
constexpr std::array<std::pair<std::wstring_view, std::wstring_view>, 10> kEntities = {{
    {L"&nbsp;", L" "},
    {L"&amp;", L"&"},
    {L"&lt;", L"<"},
    {L"&gt;", L">"},
    {L"&quot;", L"\""},
    {L"&apos;", L"'"},
    {L"&#39;", L"'"},
    {L"&#x27;", L"'"},
    {L"&ndash;", L"\u2013"},
    {L"&mdash;", L"\u2014"},
}};

std::wstring stripTags(std::wstring_view text) {
    // Last closer positions tell in O(1) whether a closer exists further on;
    // without them every unclosed opener would rescan the rest of the text.
    const size_t lastBrace = text.rfind(L'}');
    const size_t lastAngle = text.rfind(L'>');
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        if (c == L'{' && i + 2 < text.size() && text[i + 1] == L'\\' && lastBrace != text.npos &&
            lastBrace >= i + 3) {
            i = text.find(L'}', i + 3) + 1;
            continue;
        }
        if (c == L'<' && i + 1 < text.size() && lastAngle != text.npos && lastAngle > i) {
            i = text.find(L'>', i + 1) + 1;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace

std::wstring cleanSubtitleMarkup(std::wstring_view text) {
    std::wstring stripped = stripTags(text);
    if (stripped.find(L'&') != std::wstring::npos) {
        for (const auto& [entity, replacement] : kEntities) {
            if (stripped.find(L'&') == std::wstring::npos) {
                break;  // no entity can start any more
            }
            replaceAllCaseInsensitive(stripped, entity, replacement);
        }
    }
    std::wstring out;
    const std::wstring_view all = stripped;
    for (size_t begin = 0; begin != std::wstring_view::npos;) {
        const LineSpan line = lineSpanAt(all, begin);
        begin = line.next;
        const std::wstring trimmed = trimWhitespace(all.substr(line.begin, line.end - line.begin));
        if (trimmed.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += L'\n';
        }
        out += trimmed;
    }
    return out;
}
