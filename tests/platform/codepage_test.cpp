#include "player/platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_view_literals;

TEST(Cp949, DecodesHangulAndAscii) {
    // B0 A1 = U+AC00, C7 D1 B1 DB = 한글.
    EXPECT_EQ(platform::decodeCp949Strict("\xB0\xA1"sv), std::wstring(L"\uAC00"));
    EXPECT_EQ(platform::decodeCp949Strict("a\xC7\xD1\xB1\xDB!"sv), std::wstring(L"a\uD55C\uAE00!"));
    // Extended (UHC) range beyond EUC-KR: 81 41 = U+AC02.
    EXPECT_EQ(platform::decodeCp949Strict("\x81\x41"sv), std::wstring(L"\uAC02"));
    EXPECT_EQ(platform::decodeCp949Strict(""sv), std::wstring());
}

TEST(Cp949, StrictRefusesWhatLenientReplaces) {
    struct Case {
        std::string_view bytes;
        std::wstring lenient;
    };
    const Case cases[] = {
        {"caf\xE9 x"sv, L"caf\uFFFD x"},  // lead byte with an invalid trail byte
        {"\xFF"sv, L"\uFFFD"},            // undefined single byte
        {"ok\xB0"sv, L"ok\uFFFD"},        // truncated pair at the end
        {"\xB0\xA1\xFF\xB0\xA1"sv, L"\uAC00\uFFFD\uAC00"},
        // An undefined pair glibc takes whole before refusing it: replaced once, nothing
        // after it lost, nothing read past the end.
        {"\xB0\xA1\xA2\xE8"sv, L"\uAC00\uFFFD"},
        {"\xA2\xE8"sv, L"\uFFFD"},
        {"\xA2\xE8"
         "AB"sv,
         L"\uFFFDAB"},
        {"\xA2\xE8\xA2\xE8\xFF"sv, L"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        EXPECT_FALSE(platform::decodeCp949Strict(c.bytes).has_value());
        EXPECT_EQ(platform::decodeCp949Lenient(c.bytes), c.lenient);
    }
}

TEST(Cp1252, MapsTheWholeUpperHalf) {
    EXPECT_EQ(platform::decodeCp1252("caf\xE9"sv), std::wstring(L"caf\u00E9"));
    EXPECT_EQ(platform::decodeCp1252("\x80\x85\x92\x96\x97\x9F"sv),
              std::wstring(L"\u20AC\u2026\u2019\u2013\u2014\u0178"));
    // Undefined bytes pass through as C1 controls, as the system converter does.
    EXPECT_EQ(platform::decodeCp1252("\x81\x8D\x8F\x90\x9D"sv),
              std::wstring(L"\u0081\u008D\u008F\u0090\u009D"));
    EXPECT_EQ(platform::decodeCp1252("\xA0\xFF"sv), std::wstring(L"\u00A0\u00FF"));
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(platform::decodeCp1252(all).size(), 256u);
}

TEST(Utf16, BothByteOrdersWithPairsAndOddBytes) {
    EXPECT_EQ(platform::decodeUtf16Le("A\0B"sv), std::wstring(L"A"));  // odd last byte dropped
    EXPECT_EQ(platform::decodeUtf16Be("\0A"sv), std::wstring(L"A"));
    EXPECT_EQ(platform::decodeUtf16Le("\x3D\xD8\x00\xDE"sv), std::wstring(L"\U0001F600"));
    EXPECT_EQ(platform::decodeUtf16Be("\xD8\x3D\xDE\x00"sv), std::wstring(L"\U0001F600"));
    // Unpaired surrogates, leading and trailing.
    EXPECT_EQ(platform::decodeUtf16Le("\x00\xDCx\x00\x3D\xD8"sv), std::wstring(L"\uFFFDx\uFFFD"));
    EXPECT_EQ(platform::decodeUtf16Le(""sv), std::wstring());
}

}  // namespace
