#include "player/subtitles/subtitle_text.h"

#include <locale.h>  // newlocale, strtod_l
#include <stdlib.h>
#include <wctype.h>  // iswalnum_l

#include <cerrno>

#include "player/platform/codepage.h"
#include "player/platform/text.h"

namespace {

bool isAsciiSpaceOrNul(unsigned char c) {
    return c == 0 || c == ' ' || (c >= '\t' && c <= '\r');
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

locale_t unicodeLocale() {
    static const locale_t locale =
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::optional<std::wstring> decodeSubtitleText(const char* bytes, std::size_t count) {
    if (bytes == nullptr || count == 0) {
        return std::nullopt;
    }
    const std::string_view all(bytes, count);
    auto byteAt = [&](size_t i) { return static_cast<unsigned char>(all[i]); };

    if (count >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
        if (count == 3) {
            return std::wstring();
        }
        std::wstring text = platform::decodeUtf8Lenient(all.substr(3));
        if (!text.empty()) {
            return text;
        }
    }
    if (count >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
        return platform::decodeUtf16Le(all.substr(2));
    }
    if (count >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
        return platform::decodeUtf16Be(all.substr(2));
    }
    if (auto text = platform::decodeUtf8Strict(all); text && !text->empty()) {
        return text;
    }
    if (auto text = platform::decodeCp949Strict(all); text && !text->empty()) {
        return text;
    }
    // A Korean file with a few bad bytes keeps its Korean, each bad byte a
    // replacement character. A lenient 949 decoding always yields something, so
    // it is taken only while its Korean characters outnumber the bad bytes:
    // otherwise every Western European file would come out as Korean and 1252
    // would never be reached.
    {
        std::wstring text = platform::decodeCp949Lenient(all);
        std::size_t decoded = 0;
        std::size_t replaced = 0;
        for (wchar_t c : text) {
            if (c == 0xFFFD) {
                ++replaced;
            } else if (c >= 0x80) {
                ++decoded;
            }
        }
        if (decoded > replaced) {
            return text;
        }
    }
    std::wstring text = platform::decodeCp1252(all);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string trimAscii(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isAsciiSpaceOrNul(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && isAsciiSpaceOrNul(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string toLowerAscii(std::string text) {
    return platform::asciiToLower(std::move(text));
}

LineSpan lineSpanAt(std::wstring_view text, std::size_t begin) {
    for (size_t i = begin; i < text.size(); ++i) {
        if (text[i] == L'\n') {
            return {begin, i, i + 1};
        }
        if (text[i] == L'\r') {
            // CR CR LF (text written through a CR LF translation twice) is one
            // break, like CR LF; any other CR breaks a line by itself.
            if (i + 1 < text.size() && text[i + 1] == L'\n') {
                return {begin, i, i + 2};
            }
            if (i + 2 < text.size() && text[i + 1] == L'\r' && text[i + 2] == L'\n') {
                return {begin, i, i + 3};
            }
            return {begin, i, i + 1};
        }
    }
    return {begin, text.size(), std::wstring_view::npos};
}

std::vector<std::wstring> splitLines(std::wstring_view text) {
    std::vector<std::wstring> lines;
    size_t begin = 0;
    while (begin != std::wstring_view::npos) {
        const LineSpan line = lineSpanAt(text, begin);
        lines.emplace_back(text.substr(line.begin, line.end - line.begin));
        begin = line.next;
    }
    return lines;
}

void replaceAllCaseInsensitive(std::wstring& text, std::wstring_view needle,
                               std::wstring_view replacement) {
    if (needle.empty() || text.size() < needle.size()) {
        return;
    }
    std::wstring lowerNeedle(needle);
    for (wchar_t& c : lowerNeedle) {
        c = platform::asciiToLower(c);
    }
    auto matchesAt = [&](size_t pos) {
        for (size_t k = 0; k < lowerNeedle.size(); ++k) {
            if (platform::asciiToLower(text[pos + k]) != lowerNeedle[k]) {
                return false;
            }
        }
        return true;
    };
    // One pass into a new string: replacing in place would move the tail once
    // per hit, quadratic on a large text full of entities.
    const size_t lastStart = text.size() - lowerNeedle.size();
    std::wstring out;
    size_t copied = 0;
    size_t pos = 0;
    // A needle led by a non-letter (every entity) is found with a plain search.
    const wchar_t lead = lowerNeedle[0];
    const bool caseless = lead < L'a' || lead > L'z';
    while (pos <= lastStart) {
        if (caseless) {
            pos = text.find(lead, pos);
            if (pos == std::wstring::npos || pos > lastStart) {
                break;
            }
        }
        if (platform::asciiToLower(text[pos]) == lead && matchesAt(pos)) {
            if (out.empty()) {
                out.reserve(text.size());
            }
            out.append(text, copied, pos - copied);
            out.append(replacement);
            pos += lowerNeedle.size();
            copied = pos;
        } else {
            ++pos;
        }
    }
    if (copied == 0) {
        return;
    }
    out.append(text, copied, std::wstring::npos);
    text = std::move(out);
}

bool isAlnumWide(wchar_t c) {
    if (c < 0x80) {
        return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    }
    if (locale_t locale = unicodeLocale(); locale != static_cast<locale_t>(nullptr)) {
        return iswalnum_l(static_cast<wint_t>(c), locale) != 0;
    }
    return c >= 0xAC00 && c <= 0xD7A3;  // Hangul syllables, at least
}

std::optional<double> readLeadingNumber(std::wstring_view text, std::size_t* consumed) {
    // Characters outside ASCII can never belong to a number: they end it.
    std::string narrow(text.size(), '\x7f');
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80) {
            narrow[i] = static_cast<char>(text[i]);
        }
    }
    const char* begin = narrow.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(begin, &end, cLocale());
    if (end == begin || errno == ERANGE) {
        return std::nullopt;
    }
    if (consumed != nullptr) {
        *consumed = static_cast<std::size_t>(end - begin);
    }
    return value;
}
