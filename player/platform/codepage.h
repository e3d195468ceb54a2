#pragma once
// Legacy code pages and UTF-16 byte streams -> code points (std::wstring holds
// one code point per element). Never depends on the process locale.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Korean code page 949 (Unified Hangul Code). Strict: nullopt when any byte
// sequence is not defined in the code page. Lenient: each undefined sequence
// becomes U+FFFD and decoding goes on with its next byte; a pair the converter
// takes whole before refusing it (A2 E8) becomes one U+FFFD.
std::optional<std::wstring> decodeCp949Strict(std::string_view bytes);
std::wstring decodeCp949Lenient(std::string_view bytes);

// Western European code page 1252. Never fails: the five bytes the code page
// leaves undefined (81 8D 8F 90 9D) map to the C1 control of the same value.
std::wstring decodeCp1252(std::string_view bytes);

// UTF-16 without a byte-order mark, little- or big-endian. An odd last byte is
// ignored; surrogate pairs combine; an unpaired surrogate becomes U+FFFD.
std::wstring decodeUtf16Le(std::string_view bytes);
std::wstring decodeUtf16Be(std::string_view bytes);

}  // namespace platform
