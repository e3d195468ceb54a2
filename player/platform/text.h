#pragma once
// Text codecs and character classes that never depend on the process locale.
// Interface text is std::wstring (one UTF-32 code point per element here).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 -> code points. Strict: nullopt on any malformed input (overlongs,
// surrogates, values above U+10FFFF, truncated sequences).
std::optional<std::wstring> decodeUtf8Strict(std::string_view bytes);
// Lenient: every maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::wstring decodeUtf8Lenient(std::string_view bytes);
// Code points -> UTF-8; surrogates and values above U+10FFFF become U+FFFD.
std::string encodeUtf8(std::wstring_view text);

// File names are bytes. Valid UTF-8 decodes as usual and every byte of an
// ill-formed sequence becomes U+DC00 + byte (U+DC80..U+DCFF, which UTF-8 text
// never holds); encoding turns those back into their bytes, so every name
// survives the round trip exactly. Other surrogates encode as U+FFFD.
std::wstring decodeFileName(std::string_view bytes);
std::string encodeFileName(std::wstring_view name);
// One such escaped byte (U+DC80..U+DCFF).
bool isEscapedFileNameByte(uint32_t c);
// True when `name` holds such escaped bytes.
bool hasEscapedBytes(std::wstring_view name);
// For the screen: each escaped byte as U+FFFD.
std::wstring displayFileName(std::wstring name);

// UTF-16 (host order units) <-> code points. Unpaired surrogates become U+FFFD.
std::wstring decodeUtf16(std::u16string_view units);
std::u16string encodeUtf16(std::wstring_view text);
// Number of UTF-16 code units `text` takes.
std::size_t utf16Length(std::wstring_view text);

// The C run time's wide space class: U+0009..U+000D, U+0020, U+0085, U+00A0 and
// the Unicode space separators and line/paragraph separators.
bool isWideSpace(wchar_t c);
// ASCII-only case mapping; every other code point is returned unchanged.
wchar_t asciiToLower(wchar_t c);
wchar_t asciiToUpper(wchar_t c);
std::string asciiToLower(std::string text);
// `text` begins with `lowerPrefix` (given in lower case), ASCII letters in any case.
bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix);

// Locale-independent numbers ("C" rules: '.' decimal point, no grouping).
std::string formatDouble(double value, int precision);     // fixed notation
std::optional<double> parseDouble(std::string_view text);  // whole text must parse
std::optional<long long> parseInteger(std::string_view text, int base = 10);

}  // namespace platform
