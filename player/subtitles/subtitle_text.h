#pragma once
// Decoding of subtitle file bytes and the small text operations the parsers share.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 (byte-order mark or strictly valid), UTF-16 with either byte-order
// mark, else code page 949 when it decodes strictly, else code page 1252.
// nullopt only for no bytes; the mark is never part of the text.
[[nodiscard]] std::optional<std::wstring> decodeSubtitleText(const char* bytes, std::size_t count);

// Without leading and trailing ASCII white space and NUL bytes.
std::string trimAscii(std::string_view text);
// ASCII letters lower-cased; every other byte stays.
std::string toLowerAscii(std::string text);

// Lines without their breaks. A break is LF, CR LF, CR CR LF, or any other CR. The text after the
// last break is always the last line.
std::vector<std::wstring> splitLines(std::wstring_view text);

// The line of `text` that starts at `begin`, with the breaks of splitLines:
// [begin, end) without its break; `next` starts the following line, npos when
// this is the last one. Parsers walk lines with it instead of materialising a
// vector that a file of nothing but line breaks would blow up.
struct LineSpan {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};
LineSpan lineSpanAt(std::wstring_view text, std::size_t begin);

// Replaces, left to right, every occurrence of needle (ASCII letters matched
// without regard to case) by replacement; inserted text is not searched again.
void replaceAllCaseInsensitive(std::wstring& text, std::wstring_view needle,
                               std::wstring_view replacement);

// Letter or digit in any script (Hangul syllables included), independent of
// the process locale.
bool isAlnumWide(wchar_t c);

// The leading number of text as the C library reads it in the "C" locale
// (leading blanks skipped, the rest ignored; signs, exponents, inf and nan
// accepted). nullopt when no number starts or the value is out of range.
// `consumed`, when given, receives the count of characters the number used
// (leading blanks included).
[[nodiscard]] std::optional<double> readLeadingNumber(std::wstring_view text,
                                                      std::size_t* consumed = nullptr);
