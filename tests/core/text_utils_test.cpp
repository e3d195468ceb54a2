/*
 * Checks the wide-string helpers, each on literal input against an exact expected result:
 * timecodes, trimming, case mapping, file-name sanitizing, path splitting, UTF-8 conversion, a
 * monotonic clock and natural ordering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/text_utils.h"

namespace {

TEST(FormatTimecode, Table) {
    struct Case {
        double seconds;
        bool centis;
        const wchar_t* text;
    };
    // NaN, both infinities and negative input print as zero, and from 3600 seconds the form gains
    // an unpadded hour field. The saturated 596523:14:07 is 2147483647 seconds: 596523 * 3600 + 14
    // * 60 + 7.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, false, L"00:00"},
        {-3, true, L"00:00.00"},
        {59.5, true, L"00:59.50"},
        {3599.999, true, L"59:59.00"},  // rounded centiseconds wrap, no carry
        {3600, false, L"1:00:00"},
        {3725.25, true, L"1:02:05.25"},
        {360000, false, L"100:00:00"},
        {NAN, true, L"00:00.00"},
        {inf, false, L"00:00"},
        {-inf, false, L"00:00"},
        // beyond the 32-bit second count: saturates instead of overflowing
        {1e300, false, L"596523:14:07"},
        {2147483648.5, true, L"596523:14:07.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatTimecode(c.seconds, c.centis), c.text) << c.seconds;
    }
}

// U+00A0, U+3000 and U+2028 trim like ASCII spaces, and U+FEFF trims when leading, even mixed with
// spaces; a trailing U+FEFF stays once the space after it is gone.
TEST(TrimWhitespace, SpacesAndByteOrderMark) {
    EXPECT_EQ(trimWhitespace(L" \t\r\n \v\f"), L"");
    EXPECT_EQ(trimWhitespace(L"\uFEFF  \uFEFFabc \u00A0"), L"abc");
    EXPECT_EQ(trimWhitespace(L"abc\uFEFF "), L"abc\uFEFF");
    EXPECT_EQ(trimWhitespace(L"\u3000a b\u2028"), L"a b");
}

TEST(CaseMapping, AsciiOnly) {
    EXPECT_EQ(toLowerWide(L"\u00C4BC"), L"\u00C4bc");
    EXPECT_EQ(toUpperWide(L"mkv \u00E9\u0444"), L"MKV \u00E9\u0444");
}

// Each of the nine reserved characters becomes one underscore, a newline becomes a space, and
// surrounding U+00A0 is trimmed like a space.
TEST(SanitizeFileName, ReplacesAndTrims) {
    EXPECT_EQ(sanitizeFileName(L" a:b?c "), L"a_b_c");
    EXPECT_EQ(sanitizeFileName(L"x\ny"), L"x y");
    EXPECT_EQ(sanitizeFileName(L"\u00A0name\u00A0"), L"name");
    EXPECT_EQ(sanitizeFileName(L"\"*/:<>?\\|"), L"_________");
    EXPECT_EQ(sanitizeFileName(L"a\tb."), L"a\tb.");  // TAB and trailing dots stay
}

// Both separators count whatever the platform, and a trailing separator yields an empty name.
TEST(LastPathComponent, SplitsOnEitherSeparator) {
    EXPECT_EQ(lastPathComponent(L"/media/clips/Movie.mp4"), L"Movie.mp4");
    EXPECT_EQ(lastPathComponent(L"C:\\Videos\\a.mkv"), L"a.mkv");
    EXPECT_EQ(lastPathComponent(L"plain"), L"plain");
    EXPECT_EQ(lastPathComponent(L"folder/"), L"");
}

// Bad input is replaced, not rejected: a stray 0xFF byte and a lone surrogate both become U+FFFD.
TEST(Utf8Conversion, LenientBothWays) {
    EXPECT_EQ(utf8ToWide("a\xFF"
                         "b"),
              L"a\uFFFDb");
    EXPECT_EQ(utf8ToWide("\xE6\x97\xA5"), L"\u65E5");
    EXPECT_EQ(wideToUtf8(L""), "");
    EXPECT_EQ(wideToUtf8(L"\u00D7\U0001F600"), "\xC3\x97\xF0\x9F\x98\x80");
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(MonotonicSeconds, NeverGoesBack) {
    const double a = monotonicSeconds();
    const double b = monotonicSeconds();
    EXPECT_GE(b, a);
}

}  // namespace

// The order clip1 < Clip2 < clip10 needs digit runs compared by value, so 2 sorts before 10, and
// the capital C must not decide the order.
TEST(TextUtils, NaturalOrder) {
    std::vector<std::wstring> names = {L"clip10.mp4", L"Clip2.mp4", L"clip1.mp4", L"b", L"a"};
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return naturalCompare(a, b) < 0; });
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"a", L"b", L"clip1.mp4", L"Clip2.mp4", L"clip10.mp4"}));
}
