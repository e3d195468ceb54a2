/*
 * Converts between UTF-8, UTF-16 and wide strings holding one code point per element, without
 * consulting the locale, and adds locale-free character classes and number conversions. decodeOne
 * is the shared UTF-8 step. The strict decoder, the lenient decoder and decodeFileName differ only
 * in what they do with its ill-formed results: fail, emit one U+FFFD, or emit one escape per byte.
 * Escaped file-name bytes sit at U+DC00 plus the byte, so encodeFileName can restore them exactly,
 * while encodeUtf8 and encodeUtf16 turn any surrogate into U+FFFD. The number helpers wrap
 * from_chars and to_chars and also accept a leading '+'.
 */
#include "player/platform/text.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalarValue(uint32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Decodes one well-formed sequence at `i`, or reports how many bytes form the
// maximal subpart of an ill-formed one (at least 1). Follows the byte ranges of
// the Unicode well-formed UTF-8 table, so overlongs, surrogates and values
// above U+10FFFF never decode.
struct Step {
    bool ok;
    // Meaningful only when ok is true; 0 otherwise.
    uint32_t cp;
    // Bytes consumed: the whole sequence when ok, else the maximal subpart. Either way it is at
    // least 1, so callers always advance.
    std::size_t length;
};

// Precondition: i is inside bytes; every caller loops while i < size.
Step decodeOne(std::string_view bytes, std::size_t i) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
        return {true, b0, 1};
    }
    std::size_t need;
    // Only the second byte has a narrowed range. That range alone rules out overlongs (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        // C0, C1 and F5..FF can never start a sequence, and a stray continuation byte 80..BF also
        // lands here; each counts as one ill-formed byte.
        return {false, 0, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // A truncated sequence reports the bytes seen so far as its maximal subpart: E2 82 at the
        // end of the input gives length 2.
        if (i + k >= bytes.size()) {
            return {false, 0, k};
        }
        const auto b = static_cast<uint8_t>(bytes[i + k]);
        const uint8_t min = k == 1 ? lo : 0x80;
        const uint8_t max = k == 1 ? hi : 0xBF;
        // The bad byte itself is not consumed. For E0 80 the length is 1, so the 80 is examined
        // again as its own ill-formed byte.
        if (b < min || b > max) {
            return {false, 0, k};
        }
        // Example: E2 82 AC gives 0x02, then (0x02<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {true, cp, need + 1};
}

void appendUtf8(std::string& out, uint32_t cp) {
    // Values that are not scalar values are replaced first, so no surrogate or out-of-range value
    // reaches the byte patterns below.
    if (!isScalarValue(cp)) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Example: U+00E9 gives C3 A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// from_chars takes no '+'; the C rules do. Drops one; false for "+-..." and for
// text left empty.
bool dropPlusSign(std::string_view& text) {
    // Example: "+5" becomes "5", while "+" alone and "+-5" fail. "-5" passes unchanged, and
    // from_chars handles its sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return false;
        }
    }
    return !text.empty();
}

// Both decoders write into a buffer sized for the worst case (one character
// per byte) and take runs of ASCII without the general step.
template <bool kStrict>
bool decodeUtf8Into(std::string_view bytes, std::wstring& out) {
    // Sizing to the byte count is enough because each output element consumes at least one byte;
    // the final resize trims the unused tail.
    out.resize(bytes.size());
    wchar_t* const begin = out.data();
    wchar_t* dst = begin;
    const auto* src = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        if (src[i] < 0x80) {
            *dst++ = static_cast<wchar_t>(src[i++]);
            continue;
        }
        const Step s = decodeOne(bytes, i);
        // kStrict is a template parameter, so each instantiation carries only one of the two
        // behaviors.
        if (kStrict && !s.ok) {
            return false;
        }
        *dst++ = static_cast<wchar_t>(s.ok ? s.cp : kReplacement);
        i += s.length;
    }
    out.resize(static_cast<std::size_t>(dst - begin));
    return true;
}

}  // namespace

std::optional<std::wstring> decodeUtf8Strict(std::string_view bytes) {
    std::wstring out;
    if (!decodeUtf8Into<true>(bytes, out)) {
        return std::nullopt;
    }
    return out;
}

std::wstring decodeUtf8Lenient(std::string_view bytes) {
    std::wstring out;
    // The lenient instantiation never returns false, so its result is ignored.
    decodeUtf8Into<false>(bytes, out);
    return out;
}

std::string encodeUtf8(std::wstring_view text) {
    std::string out;
    // The reserve is a lower bound, since each element takes one to four bytes.
    out.reserve(text.size());
    for (wchar_t c : text) {
        appendUtf8(out, static_cast<uint32_t>(c));
    }
    return out;
}

namespace {

// Adding a byte 80..FF gives U+DC80..U+DCFF. Every escaped byte is at least 80, because decodeOne
// always accepts a byte below 80 and ill-formed subparts hold only bytes from 80 up.
constexpr uint32_t kEscapeBase = 0xDC00;

}  // namespace

bool isEscapedFileNameByte(uint32_t c) {
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

// Example: the bytes 'a' FF 'b' give 'a', U+DCFF, 'b', and a trailing truncated E2 82 gives U+DCE2
// U+DC82.
std::wstring decodeFileName(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step s = decodeOne(bytes, i);
        if (s.ok) {
            out.push_back(static_cast<wchar_t>(s.cp));
        } else {
            for (std::size_t k = 0; k < s.length; ++k) {
                out.push_back(
                    static_cast<wchar_t>(kEscapeBase + static_cast<uint8_t>(bytes[i + k])));
            }
        }
        i += s.length;
    }
    return out;
}

std::string encodeFileName(std::wstring_view name) {
    std::string out;
    out.reserve(name.size());
    for (wchar_t c : name) {
        const auto cp = static_cast<uint32_t>(c);
        if (isEscapedFileNameByte(cp)) {
            // Example: 'a' followed by U+DCFF gives the bytes 61 FF.
            out.push_back(static_cast<char>(cp - kEscapeBase));
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}

bool hasEscapedBytes(std::wstring_view name) {
    for (wchar_t c : name) {
        if (isEscapedFileNameByte(static_cast<uint32_t>(c))) {
            return true;
        }
    }
    return false;
}

// The argument is taken by value and that copy is rewritten, so the caller keeps the escaped name
// for encodeFileName.
std::wstring displayFileName(std::wstring name) {
    for (wchar_t& c : name) {
        if (isEscapedFileNameByte(static_cast<uint32_t>(c))) {
            c = static_cast<wchar_t>(kReplacement);
        }
    }
    return name;
}

std::wstring decodeUtf16(std::u16string_view units) {
    std::wstring out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            const uint32_t low = units[++i];
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::u16string encodeUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        uint32_t cp = static_cast<uint32_t>(c);
        if (!isScalarValue(cp)) {
            cp = kReplacement;
        }
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Example: U+1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200
            // = DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::size_t utf16Length(std::wstring_view text) {
    std::size_t n = 0;
    for (wchar_t c : text) {
        const auto cp = static_cast<uint32_t>(c);
        // This matches the size of encodeUtf16's output: a non-scalar value counts 1 because it is
        // written as a single U+FFFD.
        n += (isScalarValue(cp) && cp >= 0x10000) ? 2 : 1;
    }
    return n;
}

bool isWideSpace(wchar_t c) {
    const auto cp = static_cast<uint32_t>(c);
    if (cp < 0x100) {
        return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0;
    }
    // Zs, Zl and Zp above U+00FF.
    return cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

wchar_t asciiToLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

// Bytes from 80 up are left alone, so UTF-8 sequences pass through unchanged.
std::string asciiToLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return text;
}

bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    // Only text is folded; lowerPrefix is compared as given, so an upper-case letter in it never
    // matches.
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
        if (c != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

wchar_t asciiToUpper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

std::string formatDouble(double value, int precision) {
    if (precision < 0) {
        precision = 0;
    }
    // Fixed notation of the largest double has 309 integer digits.
    std::string out(340 + static_cast<std::size_t>(precision), '\0');
    // Example: 3.14159 with precision 2 gives "3.14", and -1.5 with precision 1 gives "-1.5".
    const auto r = std::to_chars(out.data(), out.data() + out.size(), value,
                                 std::chars_format::fixed, precision);
    if (r.ec != std::errc()) {
        return {};
    }
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
}

std::optional<double> parseDouble(std::string_view text) {
    if (!dropPlusSign(text)) {
        return std::nullopt;
    }
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters, as in "1.5x", make the whole parse fail. Leading spaces do too, since
    // from_chars skips none, and "1e999" fails with result_out_of_range.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> parseInteger(std::string_view text, int base) {
    // Bases outside 2..36 are rejected before from_chars sees them. from_chars takes no 0x prefix,
    // so "0x1F" in base 16 stops at the x and fails.
    if (base < 2 || base > 36 || !dropPlusSign(text)) {
        return std::nullopt;
    }
    long long value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace platform
