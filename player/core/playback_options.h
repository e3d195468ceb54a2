#pragma once
// Playback option enumerations, their stored tokens and labels, the preset values
// and the smooth-motion rate rules. Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>

enum class MotionTarget : int {
    Off = 0,
    X2 = 1,
    X3 = 2,
    X4 = 3,
    X5 = 4,
    Target60 = 5,
    Target72 = 6,
    Target90 = 7,
    Target120 = 8,  // default
    DisplayMax = 9,
};

enum class MotionQuality : int { Extreme = 0, Balanced = 1, Fast = 2 };

enum class ClarityPreset : int { Off = 0, Subtle = 1, Balanced = 2, Vivid = 3, Custom = 4 };

enum class ColorPreset : int { Off = 0, Natural = 1, Balanced = 2, Vibrant = 3, Custom = 4 };

enum class RepeatMode : int { Off = 0, One = 1, All = 2 };

enum class SubtitleSize : int { Small = 0, Medium = 1, Large = 2, ExtraLarge = 3 };

enum class SubtitleBackground : int { Outline = 0, TranslucentBox = 1 };

struct ClarityValues {
    bool enabled = false;
    float sharpen = 0.0f;
    float denoise = 0.0f;
};

struct ColorValues {
    float vibrance = 0.0f;
    float contrast = 0.0f;
    float brightness = 0.0f;
};

// --- motion target
std::wstring motionTargetLabel(MotionTarget target);
// The toast when a media opens; differs from the label only for Off and DisplayMax.
std::wstring motionStatusLabel(MotionTarget target);
std::string motionTargetToken(MotionTarget target);
// Exact, case-sensitive; anything else gives Target120.
MotionTarget motionTargetFromToken(std::string_view token);
// Output frames per second for a source rate and the display's refresh rate (Hz).
double motionOutputRate(MotionTarget target, double sourceFps, double displayHz);
// Output rate / source rate, snapped to a multiple of 0.5 when within 3.5 %; 1..10.
double motionInterpolationFactor(MotionTarget target, double sourceFps, double displayHz);

// --- motion quality (labels are ids 317..319, looked up by the popup)
std::string motionQualityToken(MotionQuality quality);
MotionQuality motionQualityFromToken(std::string_view token);

// --- clarity
std::wstring clarityPresetLabel(ClarityPreset preset);
std::wstring clarityStatusText(ClarityPreset preset);
// The preset's values; empty for Custom (the custom settings apply) and unknown values.
std::optional<ClarityValues> clarityPresetValues(ClarityPreset preset);
std::string clarityPresetToken(ClarityPreset preset);
ClarityPreset clarityPresetFromToken(std::string_view token);

// --- colour
std::wstring colorPresetLabel(ColorPreset preset);
std::wstring colorStatusText(ColorPreset preset);
// The preset's values; empty for Custom (the custom settings apply) and unknown values.
std::optional<ColorValues> colorPresetValues(ColorPreset preset);
std::string colorPresetToken(ColorPreset preset);
ColorPreset colorPresetFromToken(std::string_view token);

// --- repeat, speed, subtitles
std::wstring repeatModeLabel(RepeatMode mode);
// Index 0..5: 0.5, 0.75, 1.0, 1.25, 1.5, 2.0; any other index gives 1.0.
float playbackSpeedFactor(int speedIndex);
std::wstring playbackSpeedLabel(int speedIndex);
std::wstring subtitleSizeLabel(SubtitleSize size);
std::wstring subtitleBackgroundLabel(SubtitleBackground background);
