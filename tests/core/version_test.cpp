/*
 * Checks the version string and the titles built from it; an empty media name falls back to the
 * app title, and any other name is prefixed unchanged with an em dash.
 */
#include <gtest/gtest.h>

#include "core/version.h"

TEST(Version, Titles) {
    EXPECT_EQ(std::wstring(kAppVersion), L"1.0.5");
    EXPECT_EQ(productDisplayName(), L"kirun velvo player");
    EXPECT_EQ(appWindowTitle(), L"kirun velvo player v1.0.5");
    EXPECT_EQ(mediaWindowTitle(L""), appWindowTitle());
    EXPECT_EQ(mediaWindowTitle(L"clip.mkv"), L"clip.mkv \u2014 kirun velvo player v1.0.5");
    EXPECT_EQ(mediaWindowTitle(L"a \u2014 b"), L"a \u2014 b \u2014 kirun velvo player v1.0.5");
}
