#pragma once
// Text, time and clock helpers shared by every folder. Interface text is
// std::wstring; files, logs and libmpv strings are UTF-8.

#include <string>
#include <string_view>

// Seconds on the monotonic clock; only differences are meaningful.
double monotonicSeconds();
// "mm:ss" or "h:mm:ss", with ".cc" centiseconds when asked; negative, NaN and
// infinite values give 0; huge values saturate.
std::wstring formatTimecode(double seconds, bool withCentiseconds);
// Without leading white space or U+FEFF and without trailing white space.
std::wstring trimWhitespace(std::wstring_view text);
// The same, as a view into `text`.
std::wstring_view trimmedView(std::wstring_view text);
// ASCII-only case mapping; every other character stays.
std::wstring toLowerWide(std::wstring text);
std::wstring toUpperWide(std::wstring text);
// Control characters and NBSP become spaces, "*/:<>?\| become '_', then trimmed.
std::wstring sanitizeFileName(std::wstring_view name);
// Natural order, as a file list shows names: runs of digits by value, letters without
// regard to ASCII case, then the exact text, so the order is total; negative when a
// comes first.
int naturalCompare(std::wstring_view a, std::wstring_view b);
// The text after the last '/' or '\'; all of it when there is none.
std::wstring lastPathComponent(std::wstring_view path);
// Invalid sequences become U+FFFD.
std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view text);
