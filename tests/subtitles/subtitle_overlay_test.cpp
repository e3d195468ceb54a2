#include <gtest/gtest.h>

#include "player/core/settings.h"
#include "player/subtitles/subtitle_overlay.h"
#include "tests/subtitles/private_folders.h"

namespace {

TEST(SubtitleOverlayGeometry, FontSizeFollowsSettingAndHeight) {
    EXPECT_EQ(subtitleFontSize(0, 780), 18);
    EXPECT_EQ(subtitleFontSize(1, 780), 22);
    EXPECT_EQ(subtitleFontSize(2, 780), 27);
    EXPECT_EQ(subtitleFontSize(3, 780), 33);
    EXPECT_EQ(subtitleFontSize(7, 780), 22);   // unknown index as Medium
    EXPECT_EQ(subtitleFontSize(1, 1080), 30);  // 30.46
    EXPECT_EQ(subtitleFontSize(1, 1287), 36);  // the 1.65 limit
    EXPECT_EQ(subtitleFontSize(1, 5000), 36);
    EXPECT_EQ(subtitleFontSize(1, 600), 17);  // the 0.78 limit
    EXPECT_EQ(subtitleFontSize(0, 200), 14);  // below 360 DIPs
    EXPECT_EQ(subtitleMaxTextWidth(1000), 904);
    EXPECT_EQ(subtitleMaxTextWidth(100), 240);
}

TEST(SubtitleOverlayGeometry, BottomEdgeAboveControlsOrWindowBottom) {
    // Controls shown with their top at 600: text ends at 575, the box at 582.
    SubtitleGeometry shown = subtitleGeometry(0, 0, 1000, 760, true, 600, 904, 200, 40);
    EXPECT_EQ(shown.textBottom, 575);
    EXPECT_EQ(shown.box.bottom, 582);
    EXPECT_EQ(shown.textTop, 535);
    EXPECT_EQ(shown.textLeft, 400);
    EXPECT_EQ(shown.textRight, 600);
    EXPECT_EQ(shown.box.left, 386);
    EXPECT_EQ(shown.box.right, 614);
    EXPECT_EQ(shown.box.top, 528);
    EXPECT_EQ(shown.layoutLeft, 48);
    // Controls hidden in a 760-DIP window: text ends at 719, the box at 726.
    SubtitleGeometry hidden = subtitleGeometry(0, 0, 1000, 760, false, 0, 904, 200, 40);
    EXPECT_EQ(hidden.textBottom, 719);
    EXPECT_EQ(hidden.box.bottom, 726);
    // An odd width rounds both edges the same way.
    SubtitleGeometry odd = subtitleGeometry(10, 0, 1001, 760, false, 0, 905, 201, 40);
    EXPECT_EQ(odd.textRight - odd.textLeft, 201);
}

TEST(SubtitleOverlayGeometry, WrapsAtSpacesWithinTheWidth) {
    auto tenPerChar = [](std::wstring_view line) {
        return 10.0f * static_cast<float>(line.size());
    };
    // Two centred lines: width of the wider one, height of both.
    SubtitleTextExtent two = measureSubtitleText(L"short\nmuch longer", 500, 20.5f, tenPerChar);
    EXPECT_EQ(two.lines, 2);
    EXPECT_EQ(two.width, 110);
    EXPECT_EQ(two.height, 41);
    // A long line wraps at the last space that still fits.
    SubtitleTextExtent wrapped = measureSubtitleText(L"aaaa bbbb cccc dddd", 100, 20, tenPerChar);
    EXPECT_EQ(wrapped.lines, 2);
    EXPECT_EQ(wrapped.width, 90);
    // A word wider than the line takes rows of its own, capped at the width.
    SubtitleTextExtent word = measureSubtitleText(std::wstring(25, L'x'), 100, 20, tenPerChar);
    EXPECT_EQ(word.lines, 3);
    EXPECT_EQ(word.width, 100);
}

TEST(SubtitleOverlay, HiddenWithoutTextOrWhenDisabled) {
    Settings settings(PrivateFolders::m_root / "profiles.tsv");
    SubtitleOverlay overlay(settings);
    EXPECT_TRUE(overlay.hidden());
    overlay.setText(L"  \uFEFF hello \n");
    EXPECT_EQ(overlay.text(), L"hello");
    EXPECT_FALSE(overlay.hidden());
    for (const std::optional<std::wstring>& empty :
         {std::optional<std::wstring>(), std::optional<std::wstring>(L""),
          std::optional<std::wstring>(L"   ")}) {
        overlay.setText(empty);
        EXPECT_TRUE(overlay.hidden());
    }
    overlay.setText(L"kept");
    settings.subtitleEnabled = false;
    overlay.refreshHidden();
    EXPECT_TRUE(overlay.hidden());
    EXPECT_EQ(overlay.text(), L"kept");
    settings.subtitleEnabled = true;  // the listener shows it again, no new text needed
    overlay.refreshHidden();
    EXPECT_FALSE(overlay.hidden());
    overlay.draw(nullptr, 0, 0, 100, 100, false, 0);  // no target: nothing, no crash
}

}  // namespace
