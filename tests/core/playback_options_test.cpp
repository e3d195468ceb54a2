/*
 * Tests the pure helpers behind playback options. They cover the motion output rate and
 * interpolation factor for each motion target, the stored text tokens for targets, qualities and
 * presets with their fallbacks, preset value tables, user-facing labels and the playback speed
 * table. Rate cases drive one parameterised test: each row gives the target, source fps, display
 * refresh, expected rate and, unless NaN, the expected factor. The factor is snapped to a whole
 * number when the rate is close to one: 23.976 to 120 gives 5, while 30 to 144 stays 4.8.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/playback_options.h"

namespace {

using MT = MotionTarget;

struct RateCase {
    MotionTarget target;
    double sourceFps;
    double displayHz;
    double rate;
    double factor;  // NAN: not checked
};

class MotionRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(MotionRate, OutputRateAndFactor) {
    const RateCase& c = GetParam();
    // A 1e-9 tolerance makes the expected rates and factors effectively exact, not approximate.
    EXPECT_NEAR(motionOutputRate(c.target, c.sourceFps, c.displayHz), c.rate, 1e-9);
    if (!std::isnan(c.factor)) {
        EXPECT_NEAR(motionInterpolationFactor(c.target, c.sourceFps, c.displayHz), c.factor, 1e-9);
    }
}

// NaN marks a factor a row does not check; isnan is needed because NaN never compares equal, even
// to itself.
constexpr double kAny = NAN;

// Sources near 12.5, 25 or 50 get 100, and other sources get 120, capped at ten times the source:
// 11 gives 110, and a zero source gives 10. From 118 upward the source passes through with factor
// 1. Band edges: 12.4 times 8 is 99.2, 24.85 times 4 is 99.4, and 49.7 times 2 is 99.4. A display
// refresh of 0 in most rows shows this target does not read it.
INSTANTIATE_TEST_SUITE_P(
    Target120, MotionRate,
    ::testing::Values(
        RateCase{MT::Target120, 23.976, 60, 120, 5}, RateCase{MT::Target120, 25, 60, 100, 4},
        RateCase{MT::Target120, 50, 60, 100, 2}, RateCase{MT::Target120, 59.94, 60, 120, 2},
        RateCase{MT::Target120, 30, 60, 120, 4}, RateCase{MT::Target120, 48, 60, 120, 2.5},
        RateCase{MT::Target120, 12.5, 60, 100, 8}, RateCase{MT::Target120, 120, 60, 120, 1},
        RateCase{MT::Target120, 0, 60, 10, 10},
        // band edges are inclusive; just outside, the 10x / 120 cap applies
        RateCase{MT::Target120, 12.4, 0, 99.2, kAny},
        RateCase{MT::Target120, 12.65, 0, 101.2, kAny},
        RateCase{MT::Target120, 12.39, 0, 120, kAny}, RateCase{MT::Target120, 12.66, 0, 120, kAny},
        RateCase{MT::Target120, 24.85, 0, 99.4, kAny}, RateCase{MT::Target120, 25.25, 0, 101, kAny},
        RateCase{MT::Target120, 24.84, 0, 120, kAny}, RateCase{MT::Target120, 25.26, 0, 120, kAny},
        RateCase{MT::Target120, 49.7, 0, 99.4, kAny}, RateCase{MT::Target120, 50.5, 0, 101, kAny},
        RateCase{MT::Target120, 49.69, 0, 120, kAny}, RateCase{MT::Target120, 50.51, 0, 120, kAny},
        RateCase{MT::Target120, 58, 0, 120, kAny}, RateCase{MT::Target120, 62, 0, 120, kAny},
        RateCase{MT::Target120, 11, 0, 110, kAny}, RateCase{MT::Target120, 117.99, 0, 120, kAny},
        RateCase{MT::Target120, 118, 0, 118, 1}, RateCase{MT::Target120, 144, 0, 144, 1}));

// Fixed multipliers ignore the display, so X5 on 60 Hz gives 150. A TargetN passes a source of N
// minus 2 or more through with factor 1: 58 for Target60, 70 for Target72, 88 for Target90. Below
// that the source is lifted to N, though a 5 fps source reaches only 30. A zero source under Off
// counts as 1, and an unknown enum value behaves like Off.
INSTANTIATE_TEST_SUITE_P(
    FixedAndCapped, MotionRate,
    ::testing::Values(
        RateCase{MT::Off, 24, 144, 24, 1}, RateCase{MT::Off, 0, 144, 1, 1},
        RateCase{MT::X2, 24, 60, 48, 2}, RateCase{MT::X3, 24, 60, 72, 3},
        RateCase{MT::X4, 24, 60, 96, 4}, RateCase{MT::X5, 30, 60, 150, 5},
        RateCase{MT::Target60, 24, 60, 60, 2.5}, RateCase{MT::Target60, 59.94, 60, 59.94, 1},
        RateCase{MT::Target60, 58, 60, 58, 1}, RateCase{MT::Target60, 57.99, 60, 60, kAny},
        RateCase{MT::Target60, 5, 60, 30, 6},
        // 60 / 57.7 = 1.04: below the 1.05 threshold, no interpolation
        RateCase{MT::Target60, 57.7, 60, 60, 1}, RateCase{MT::Target72, 24, 60, 72, 3},
        RateCase{MT::Target72, 70, 60, 70, 1}, RateCase{MT::Target72, 69.9, 60, 72, kAny},
        RateCase{MT::Target90, 30, 60, 90, 3}, RateCase{MT::Target90, 88, 60, 88, 1},
        RateCase{MT::Target90, 87.9, 60, 90, kAny},
        RateCase{static_cast<MotionTarget>(42), 24, 60, 24, 1}));

// Refresh below 60 counts as 60. Up to 180 Hz the refresh is the ceiling, and a source within 2 of
// it passes through: 142 on 144 Hz stays, 141.9 is lifted. Higher refresh rates give a lower
// ceiling, as the rows' own comments trace, and the Target120 bands can still choose 100 or 120
// under it.
INSTANTIATE_TEST_SUITE_P(
    DisplayMax, MotionRate,
    ::testing::Values(
        RateCase{MT::DisplayMax, 24, 144, 144, 6}, RateCase{MT::DisplayMax, 60, 144, 120, 2},
        RateCase{MT::DisplayMax, 30, 144, 144, 4.8},  // 4 % from 5: not snapped
        RateCase{MT::DisplayMax, 142, 144, 142, 1}, RateCase{MT::DisplayMax, 141.9, 144, 144, kAny},
        RateCase{MT::DisplayMax, 24, 240, 120, 5}, RateCase{MT::DisplayMax, 25, 240, 100, 4},
        RateCase{MT::DisplayMax, 24, 360, 120, 5}, RateCase{MT::DisplayMax, 25, 360, 100, 4},
        RateCase{MT::DisplayMax, 59.94, 60, 59.94, 1}, RateCase{MT::DisplayMax, 24, 60, 60, 2.5},
        RateCase{MT::DisplayMax, 24, 50, 60, 2.5},  // below 60 Hz counts as 60
        RateCase{MT::DisplayMax, 30, 165, 165, 5.5},
        RateCase{MT::DisplayMax, 24, 180, 180, 7.5},  // up to 180 Hz the ceiling is the rate
        RateCase{MT::DisplayMax, 24, 181, 90.5, kAny},
        RateCase{MT::DisplayMax, 24, 320, 160, kAny},  // 320 / 2 = 160 still fits
        RateCase{MT::DisplayMax, 24, 1300, 240, 10},   // no n fits: d / 2
        RateCase{MT::DisplayMax, 25, 250, 100, 4},     // ceiling 125: bands still apply
        RateCase{MT::DisplayMax, 60, 230, 120, kAny},  // ceiling 115: band gives 120
        RateCase{MT::DisplayMax, 30, 230, 115, kAny},
        RateCase{MT::DisplayMax, 60, 252, 120, kAny},  // ceiling 126: the NTSC rule
        RateCase{MT::DisplayMax, 25, 252, 126, kAny},  // ceiling 126: bands not tried
        RateCase{MT::DisplayMax, 59.94, 120, 120, 2}));

TEST(MotionTokens, RoundTripAndUnknownTexts) {
    // Each value 0 to 9 must turn into a token and back into itself.
    for (int v = 0; v <= 9; ++v) {
        const auto target = static_cast<MotionTarget>(v);
        EXPECT_EQ(motionTargetFromToken(motionTargetToken(target)), target) << v;
    }
    EXPECT_EQ(motionTargetToken(MT::DisplayMax), "displayMax");
    EXPECT_EQ(motionTargetToken(MT::X2), "2x");
    EXPECT_EQ(motionTargetFromToken("Target120"), MT::Target120);
    // Tokens are matched exactly and case-sensitively; anything unrecognised, empty included,
    // reads as Target120.
    EXPECT_EQ(motionTargetFromToken(""), MT::Target120);
    EXPECT_EQ(motionTargetFromToken("DISPLAYMAX"), MT::Target120);
    EXPECT_EQ(motionTargetFromToken("displayMax"), MT::DisplayMax);
}

TEST(PresetTokens, StoredFormsOverlapAndFallBack) {
    struct Row {
        int value;
        const char* clarity;
        const char* color;
    };
    // Clarity and color share indices but store different words for 2 and 3. So "vivid" as a
    // clarity token and "standard" as a color token are unknown and fall back to Balanced (index
    // 2). Out-of-range values write Balanced's token, and quality falls back to extreme, again
    // case-sensitively.
    const Row rows[] = {{0, "off", "off"},
                        {1, "soft", "soft"},
                        {2, "standard", "vivid"},
                        {3, "strong", "stagePop"},
                        {4, "custom", "custom"}};
    for (const Row& r : rows) {
        EXPECT_EQ(clarityPresetToken(static_cast<ClarityPreset>(r.value)), r.clarity);
        EXPECT_EQ(colorPresetToken(static_cast<ColorPreset>(r.value)), r.color);
        EXPECT_EQ(static_cast<int>(clarityPresetFromToken(r.clarity)), r.value);
        EXPECT_EQ(static_cast<int>(colorPresetFromToken(r.color)), r.value);
    }
    EXPECT_EQ(clarityPresetFromToken("vivid"), ClarityPreset::Balanced);
    EXPECT_EQ(colorPresetFromToken("standard"), ColorPreset::Balanced);
    EXPECT_EQ(clarityPresetToken(static_cast<ClarityPreset>(9)), "standard");
    EXPECT_EQ(colorPresetToken(static_cast<ColorPreset>(9)), "vivid");
    EXPECT_EQ(motionQualityToken(MotionQuality::Fast), "fast");
    EXPECT_EQ(motionQualityToken(static_cast<MotionQuality>(7)), "extreme");
    EXPECT_EQ(motionQualityFromToken("balanced"), MotionQuality::Balanced);
    EXPECT_EQ(motionQualityFromToken("Fast"), MotionQuality::Extreme);
}

// Off has a table entry with enabled false; Custom has none, so its values come from the custom
// fields (see PresetsApplyTableOrCustomValues in the settings tests).
TEST(PresetValues, TablesAndCustom) {
    const auto subtle = clarityPresetValues(ClarityPreset::Subtle);
    ASSERT_TRUE(subtle);
    EXPECT_TRUE(subtle->enabled);
    EXPECT_FLOAT_EQ(subtle->sharpen, 0.3f);
    EXPECT_FLOAT_EQ(subtle->denoise, 0.2f);
    const auto off = clarityPresetValues(ClarityPreset::Off);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->enabled);
    EXPECT_FALSE(clarityPresetValues(ClarityPreset::Custom));
    const auto vibrant = colorPresetValues(ColorPreset::Vibrant);
    ASSERT_TRUE(vibrant);
    EXPECT_FLOAT_EQ(vibrant->vibrance, 0.95f);
    EXPECT_FLOAT_EQ(vibrant->contrast, 0.65f);
    EXPECT_FLOAT_EQ(vibrant->brightness, 0.55f);
    EXPECT_FALSE(colorPresetValues(ColorPreset::Custom));
}

TEST(OptionLabels, EnglishTextsAndFixedLabels) {
    EXPECT_EQ(clarityStatusText(ClarityPreset::Vivid), L"Clarity: Vivid");
    EXPECT_EQ(clarityStatusText(ClarityPreset::Off), L"Clarity Off");
    EXPECT_EQ(colorStatusText(ColorPreset::Off), L"Color Off");
    EXPECT_EQ(colorStatusText(ColorPreset::Natural), L"Color: Natural");
    EXPECT_EQ(motionTargetLabel(MT::X3), L"3\u00D7");
    EXPECT_EQ(motionTargetLabel(MT::Off), L"Off");
    EXPECT_EQ(motionStatusLabel(MT::Off), L"Motion Off");
    EXPECT_EQ(motionStatusLabel(MT::Target72), L"72 fps");
    EXPECT_EQ(motionStatusLabel(MT::DisplayMax), L"Auto Max");
    EXPECT_EQ(repeatModeLabel(RepeatMode::All), L"Repeat All");
    EXPECT_EQ(subtitleSizeLabel(SubtitleSize::ExtraLarge), L"Extra Large");
    EXPECT_EQ(subtitleBackgroundLabel(SubtitleBackground::TranslucentBox), L"Translucent Box");
}

TEST(PlaybackSpeed, IndexTableAndOutOfRange) {
    // Indices 0 to 5 cover the table. Any other index, negative or too large, gives normal speed
    // and its label.
    const float factors[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    const wchar_t* labels[] = {L"0.5\u00D7",  L"0.75\u00D7", L"1.0\u00D7",
                               L"1.25\u00D7", L"1.5\u00D7",  L"2.0\u00D7"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(playbackSpeedFactor(i), factors[i]);
        EXPECT_EQ(playbackSpeedLabel(i), labels[i]);
    }
    for (int i : {-1, 6, 100}) {
        EXPECT_FLOAT_EQ(playbackSpeedFactor(i), 1.0f);
        EXPECT_EQ(playbackSpeedLabel(i), L"1.0\u00D7");
    }
}

}  // namespace
