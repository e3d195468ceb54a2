/*
 * Implements the shared text helpers: timecode formatting, trimming, ASCII case mapping, natural
 * ordering, path tails, file-name cleanup and UTF-8 conversion, handing character classes and
 * encoding to the platform text layer. Each function transforms only its argument, except
 * monotonicSeconds, which reads the platform clock. trimWhitespace is built on trimmedView, and
 * sanitizeFileName ends by trimming, so all three share one notion of white space.
 */
#include "core/text_utils.h"

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <limits>

#include "platform/system.h"
#include "platform/text.h"

double monotonicSeconds() {
    return platform::monotonicClockSeconds();
}

std::wstring formatTimecode(double seconds, bool withCentiseconds) {
    double x = seconds;
    // Negative, NaN and infinite values show as zero; huge ones saturate at the largest
    // 32-bit second count so the truncation below stays defined.
    if (!std::isfinite(x) || x < 0.0) {
        x = 0.0;
    }
    constexpr double kMaxWhole = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (x > kMaxWhole) {
        x = kMaxWhole;
    }
    // Truncation toward zero equals floor here, because x is never negative. For example, 3725.456
    // gives 1 hour, 2 minutes, 5 seconds and 46 centiseconds, printed as "1:02:05.46". A value of
    // 59.996 rounds to 100 centiseconds, which wraps to give "00:59.00".
    const int32_t whole = static_cast<int32_t>(x);
    const int hours = whole / 3600;
    const int minutes = (whole % 3600) / 60;
    const int secs = whole % 60;
    // Rounded centiseconds wrap to 00 rather than carrying into the seconds.
    const int centis = static_cast<int>(std::round((x - std::floor(x)) * 100.0)) % 100;

    wchar_t buffer[64];
    // Hours are unpadded and appear only from one hour on. Below that, minutes always take two
    // digits and never exceed 59.
    if (hours > 0) {
        if (withCentiseconds) {
            std::swprintf(buffer, 64, L"%d:%02d:%02d.%02d", hours, minutes, secs, centis);
        } else {
            std::swprintf(buffer, 64, L"%d:%02d:%02d", hours, minutes, secs);
        }
    } else if (withCentiseconds) {
        std::swprintf(buffer, 64, L"%02d:%02d.%02d", minutes, secs, centis);
    } else {
        std::swprintf(buffer, 64, L"%02d:%02d", minutes, secs);
    }
    return buffer;
}

std::wstring trimWhitespace(std::wstring_view text) {
    return std::wstring(trimmedView(text));
}

std::wstring_view trimmedView(std::wstring_view text) {
    std::size_t begin = 0;
    // U+FEFF is skipped only at the start, where a byte-order mark sits. At the end, only platform
    // white space is removed.
    while (begin < text.size() && (platform::isWideSpace(text[begin]) || text[begin] == 0xFEFF)) {
        ++begin;
    }
    std::size_t end = text.size();
    // end never passes begin, so all-blank input yields an empty view.
    while (end > begin && platform::isWideSpace(text[end - 1])) {
        --end;
    }
    // The result points into the caller's buffer and is valid only while that text lives.
    return text.substr(begin, end - begin);
}

std::wstring toLowerWide(std::wstring text) {
    for (wchar_t& c : text) {
        c = platform::asciiToLower(c);
    }
    return text;
}

std::wstring toUpperWide(std::wstring text) {
    for (wchar_t& c : text) {
        c = platform::asciiToUpper(c);
    }
    return text;
}

// Walks both strings in step. Where both sides start a digit run, the runs are compared as
// numbers; otherwise one character each is compared after folding ASCII capitals. For example,
// "file9" against "file10" compares a 1-digit run with a 2-digit run and returns -1.
int naturalCompare(std::wstring_view a, std::wstring_view b) {
    auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie]))
                ++ie;
            while (je < b.size() && isDigit(b[je]))
                ++je;
            size_t is = i, js = j;
            // Leading zeros are skipped but the last digit is kept, so "007" equals "7" and "000"
            // counts as 0. A shorter significant run is the smaller number, and equal lengths fall
            // back to a digit-by-digit comparison.
            while (is + 1 < ie && a[is] == L'0')
                ++is;
            while (js + 1 < je && b[js] == L'0')
                ++js;
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            const int digits = a.substr(is, ie - is).compare(b.substr(js, je - js));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const wchar_t ca = (a[i] >= L'A' && a[i] <= L'Z') ? a[i] + (L'a' - L'A') : a[i];
        const wchar_t cb = (b[j] >= L'A' && b[j] <= L'Z') ? b[j] + (L'a' - L'A') : b[j];
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is a prefix of the other under these rules, the longer one sorts after. When
    // both are fully equal, as "A" and "a" are, the exact comparison below puts "A" first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // Equal under the rules: fall back to the exact text so the order is total.
    return a == b ? 0 : (a < b ? -1 : 1);
}

std::wstring lastPathComponent(std::wstring_view path) {
    // A trailing separator yields an empty string.
    const size_t cut = path.find_last_of(L"/\\");
    return std::wstring(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

std::wstring sanitizeFileName(std::wstring_view name) {
    std::wstring out(name);
    for (wchar_t& c : out) {
        // Tab (0x09) lies outside these ranges and is kept. Because the result is trimmed
        // afterwards, a name made only of control characters ends up empty.
        if ((c >= 0x00 && c <= 0x08) || (c >= 0x0A && c <= 0x1F) || c == 0xA0) {
            c = L' ';
        } else if (std::wcschr(L"\"*/:<>?\\|", c) != nullptr && c != 0) {
            c = L'_';
        }
    }
    return trimWhitespace(out);
}

std::wstring utf8ToWide(std::string_view utf8) {
    // Empty input returns at once without calling the platform decoder, and wideToUtf8 does the
    // same.
    if (utf8.empty()) {
        return {};
    }
    return platform::decodeUtf8Lenient(utf8);
}

std::string wideToUtf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    return platform::encodeUtf8(text);
}
