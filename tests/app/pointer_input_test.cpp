// Wheel steps and accumulation, list scrolling, the caret period and typed
// characters.

#include <gtest/gtest.h>

#include "app/pointer_input.h"

namespace {

TEST(PointerInput, HorizontalWheelNotchSeeksSixSeconds) {
    HorizontalWheelSeek wheel;
    EXPECT_EQ(wheel.add(120), 6);
    EXPECT_EQ(wheel.add(120), 6);
    EXPECT_EQ(wheel.add(-120), -6);
    EXPECT_FLOAT_EQ(wheel.remainder(), 0.0f);
}

TEST(PointerInput, SmallHorizontalDeltasAccumulate) {
    HorizontalWheelSeek wheel;
    // A swipe of deltas 10: 0.5 s each, one second every second event.
    const int expected[] = {0, 1, 0, 1, 0, 1};
    for (int e : expected)
        EXPECT_EQ(wheel.add(10), e);
    // Back and forth cancels out without seeking.
    HorizontalWheelSeek other;
    EXPECT_EQ(other.add(15), 0);
    EXPECT_EQ(other.add(-15), 0);
    EXPECT_NEAR(other.remainder(), 0.0f, 1e-6f);
    EXPECT_EQ(other.add(-30), -2);  // -1.5 rounds away from zero
    EXPECT_NEAR(other.remainder(), 0.5f, 1e-6f);
}

TEST(PointerInput, VerticalWheelIsOneStepPerMessage) {
    EXPECT_FLOAT_EQ(wheelVolumeTarget(0.5f, 120), 0.55f);
    EXPECT_FLOAT_EQ(wheelVolumeTarget(0.5f, 30), 0.55f);  // high-resolution wheel
    EXPECT_FLOAT_EQ(wheelVolumeTarget(0.5f, -240), 0.45f);
    EXPECT_FLOAT_EQ(wheelZoomTarget(1.0f, 120), 1.15f);
    EXPECT_FLOAT_EQ(wheelZoomTarget(2.0f, -1), 1.85f);
}

TEST(PointerInput, PlaylistScrollStopsAtItsEnd) {
    EXPECT_FLOAT_EQ(playlistScrollLimit(5, false), 0.0f);     // 200 DIPs under 252
    EXPECT_FLOAT_EQ(playlistScrollLimit(20, false), 518.0f);  // 770 - 252
    EXPECT_FLOAT_EQ(playlistScrollLimit(20, true), 480.0f);   // 770 - 290
    EXPECT_FLOAT_EQ(playlistScrollOffset(0, -120, 20, false), 38.0f);
    EXPECT_FLOAT_EQ(playlistScrollOffset(500, -240, 20, false), 518.0f);
    EXPECT_FLOAT_EQ(playlistScrollOffset(10, 120, 20, false), 0.0f);
    EXPECT_FLOAT_EQ(playlistScrollOffset(0, -120, 5, false), 0.0f);
}

TEST(PointerInput, CaretPeriodIsBounded) {
    EXPECT_EQ(caretBlinkPeriodMs(1200), 1000u);
    EXPECT_EQ(caretBlinkPeriodMs(100), 150u);
    EXPECT_EQ(caretBlinkPeriodMs(kInfiniteBlink), 530u);
    EXPECT_EQ(caretBlinkPeriodMs(0), 530u);
    EXPECT_EQ(caretBlinkPeriodMs(500), 500u);
}

TEST(PointerInput, TypedUnitReplacesTheSelection) {
    std::u16string text = u"hello world";
    size_t caret = 11, anchor = 6;
    EXPECT_TRUE(insertTypedUnit(text, caret, anchor, u'X'));
    EXPECT_EQ(text, u"hello X");
    EXPECT_EQ(caret, 7u);
    EXPECT_EQ(anchor, 7u);
    EXPECT_FALSE(insertTypedUnit(text, caret, anchor, 0x08));
    EXPECT_FALSE(insertTypedUnit(text, caret, anchor, 127));
    EXPECT_EQ(text, u"hello X");
    // A caret past the end is limited first.
    caret = anchor = 99;
    EXPECT_TRUE(insertTypedUnit(text, caret, anchor, u'!'));
    EXPECT_EQ(text, u"hello X!");
    // Surrogate halves go in one after the other.
    EXPECT_TRUE(insertTypedUnit(text, caret, anchor, 0xD83D));
    EXPECT_TRUE(insertTypedUnit(text, caret, anchor, 0xDE00));
    EXPECT_EQ(text, u"hello X!\U0001F600");
}

}  // namespace
