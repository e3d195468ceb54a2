/*
 * Maps each playback option enumeration to its stored token, its localized label and its preset
 * values, and computes the smooth-motion output rate and interpolation factor. Every token parser
 * falls back to a default for unknown or empty text, so a stale or edited stored value never fails
 * to load. motionOutputRate applies a rule chosen by the target, and motionInterpolationFactor
 * divides that rate by the source rate and snaps it. Labels come from the localization table by
 * id, except rates and speeds, which are literal strings.
 */
#include "core/playback_options.h"

#include <algorithm>
#include <cmath>

#include "core/localization.h"

namespace {

std::wstring text(int id) {
    return std::wstring(localizedText(id));
}

// The cadence bands that give PAL and NTSC material exact multiples instead of the cap.
std::optional<double> cadenceBand(double f) {
    if (f >= 12.4 && f <= 12.65) {
        return 8.0 * f;
    }
    if (f >= 24.85 && f <= 25.25) {
        return 4.0 * f;
    }
    if (f >= 49.7 && f <= 50.5) {
        return 2.0 * f;
    }
    if (f >= 58.0 && f <= 62.0) {
        return 120.0;
    }
    return std::nullopt;
}

// A source at or above atLeast passes unchanged; otherwise it is multiplied and clipped. For
// Target60, 24 fps gives min(144, 60) = 60, while 59 fps is returned as 59.
double capped(double f, double atLeast, double multiple, double cap) {
    return f >= atLeast ? f : std::min(multiple * f, cap);
}

}  // namespace

std::wstring motionTargetLabel(MotionTarget target) {
    switch (target) {
        case MotionTarget::Off:
            return text(114);
        case MotionTarget::X2:
            return L"2\u00D7";
        case MotionTarget::X3:
            return L"3\u00D7";
        case MotionTarget::X4:
            return L"4\u00D7";
        case MotionTarget::X5:
            return L"5\u00D7";
        case MotionTarget::Target60:
            return L"60 fps";
        case MotionTarget::Target72:
            return L"72 fps";
        case MotionTarget::Target90:
            return L"90 fps";
        case MotionTarget::Target120:
            return L"120 fps";
        case MotionTarget::DisplayMax:
            return text(110);
    }
    // Reached only for a value outside the enumerators, such as an int cast to MotionTarget; it
    // gives the default target's label.
    return L"120 fps";
}

std::wstring motionStatusLabel(MotionTarget target) {
    switch (target) {
        case MotionTarget::Off:
            return text(112);
        case MotionTarget::DisplayMax:
            return text(111);
        default:
            return motionTargetLabel(target);
    }
}

std::string motionTargetToken(MotionTarget target) {
    switch (target) {
        case MotionTarget::Off:
            return "off";
        case MotionTarget::X2:
            return "2x";
        case MotionTarget::X3:
            return "3x";
        case MotionTarget::X4:
            return "4x";
        case MotionTarget::X5:
            return "5x";
        case MotionTarget::Target60:
            return "target60";
        case MotionTarget::Target72:
            return "target72";
        case MotionTarget::Target90:
            return "target90";
        case MotionTarget::Target120:
            return "target120";
        case MotionTarget::DisplayMax:
            return "displayMax";
    }
    return "target120";
}

// Tries each value 0..9 through motionTargetToken, so the accepted text is exactly the text that
// is written; an enumerator added after DisplayMax needs this bound raised.
MotionTarget motionTargetFromToken(std::string_view token) {
    for (int v = 0; v <= 9; ++v) {
        const auto target = static_cast<MotionTarget>(v);
        if (token == motionTargetToken(target)) {
            return target;
        }
    }
    return MotionTarget::Target120;
}

double motionOutputRate(MotionTarget target, double sourceFps, double displayHz) {
    // Rates below 1, including 0 or negative values for an unknown frame rate, count as 1, so
    // every rate stays positive.
    const double f = std::max(sourceFps, 1.0);
    switch (target) {
        case MotionTarget::Off:
            return f;
        case MotionTarget::X2:
            return 2.0 * f;
        case MotionTarget::X3:
            return 3.0 * f;
        case MotionTarget::X4:
            return 4.0 * f;
        case MotionTarget::X5:
            return 5.0 * f;
        case MotionTarget::Target60:
            return capped(f, 58.0, 6.0, 60.0);
        case MotionTarget::Target72:
            return capped(f, 70.0, 6.0, 72.0);
        case MotionTarget::Target90:
            return capped(f, 88.0, 6.0, 90.0);
        case MotionTarget::Target120: {
            // Sources from 118 fps up pass unchanged, the cadence bands give 100 or 120, and
            // anything else is multiplied up to 10× and capped at 120: 30 fps gives 120, 10 fps
            // gives 100.
            if (f >= 118.0) {
                return f;
            }
            if (const auto band = cadenceBand(f)) {
                return *band;
            }
            return std::min(10.0 * f, 120.0);
        }
        case MotionTarget::DisplayMax: {
            // Displays under 60 Hz count as 60. Above 180 Hz the ceiling is the refresh divided by
            // the smallest n in 2..8 that brings it to 160 or less: 240 Hz gives 120, 360 Hz gives
            // 120 (n = 3), and 144 Hz stays 144. Above 1280 Hz no n fits and the ceiling stays at
            // d/2.
            const double d = std::max(displayHz, 60.0);
            double c = d;
            if (d > 180.0) {
                c = d / 2.0;
                for (int n = 2; n <= 8; ++n) {
                    if (d / n <= 160.0) {
                        c = d / n;
                        break;
                    }
                }
            }
            // Ceilings near 120 use the cadence bands, so 25 fps on a 240 Hz display gives 100
            // rather than 120.
            if (c >= 115.0 && c <= 125.0) {
                if (const auto band = cadenceBand(f)) {
                    return *band;
                }
            }
            // A higher ceiling outside 115..125, such as 144 Hz, still turns roughly 60 fps into
            // 120 rather than 144.
            if (c >= 118.0 && f >= 58.0 && f <= 62.0) {
                return 120.0;
            }
            // Sources within 2 fps of the ceiling, or above it, pass unchanged. Anything else is
            // multiplied up to 10× and clipped to the ceiling, so 24 fps on 144 Hz gives 144.
            if (f >= c - 2.0) {
                return f;
            }
            return std::min(10.0 * f, c);
        }
    }
    // Reached only for a value outside the enumerators.
    return f;
}

double motionInterpolationFactor(MotionTarget target, double sourceFps, double displayHz) {
    const double f = std::max(sourceFps, 1.0);
    // f is clamped the same way motionOutputRate clamps it, so both divide by the same rate. For
    // example, 23.976 fps at Target60 gives r = 2.5025, which snaps to 2.5, while 25 fps gives r =
    // 2.4, whose distance from 2.5 is 4 %, so 2.4 is kept.
    const double r = motionOutputRate(target, f, displayHz) / f;
    // An output up to 5 % above the source counts as no interpolation.
    if (r <= 1.05) {
        return 1.0;
    }
    const double h = std::round(2.0 * r) / 2.0;
    if (h >= 1.5 && std::abs(r - h) / h <= 0.035) {
        return std::max(std::min(h, 10.0), 1.5);
    }
    return std::max(std::min(r, 10.0), 1.0);
}

std::string motionQualityToken(MotionQuality quality) {
    switch (quality) {
        case MotionQuality::Balanced:
            return "balanced";
        case MotionQuality::Fast:
            return "fast";
        default:
            return "extreme";
    }
}

// Unknown or empty tokens give Extreme, whose token "extreme" is also the default qualityToken in
// MediaProfile.
MotionQuality motionQualityFromToken(std::string_view token) {
    if (token == "fast") {
        return MotionQuality::Fast;
    }
    if (token == "balanced") {
        return MotionQuality::Balanced;
    }
    return MotionQuality::Extreme;
}

std::wstring clarityPresetLabel(ClarityPreset preset) {
    switch (preset) {
        case ClarityPreset::Off:
            return text(114);
        case ClarityPreset::Subtle:
            return text(10);
        case ClarityPreset::Vivid:
            return text(11);
        case ClarityPreset::Custom:
            return text(9);
        default:
            return text(8);
    }
}

std::wstring clarityStatusText(ClarityPreset preset) {
    if (preset == ClarityPreset::Off) {
        return text(6);
    }
    return formatLocalized(7, clarityPresetLabel(preset).c_str());
}

// Balanced's values match MediaProfile's defaults for sharpenStrength (0.55) and denoiseStrength
// (0.35). Custom and out-of-range values take the nullopt branch.
std::optional<ClarityValues> clarityPresetValues(ClarityPreset preset) {
    switch (preset) {
        case ClarityPreset::Off:
            return ClarityValues{false, 0.0f, 0.0f};
        case ClarityPreset::Subtle:
            return ClarityValues{true, 0.3f, 0.2f};
        case ClarityPreset::Balanced:
            return ClarityValues{true, 0.55f, 0.35f};
        case ClarityPreset::Vivid:
            return ClarityValues{true, 0.85f, 0.55f};
        default:
            return std::nullopt;
    }
}

// The stored tokens differ from the enumerator names: Subtle is "soft" and Vivid is "strong".
// Balanced and any out-of-range value write "standard", the default clarityToken in MediaProfile.
std::string clarityPresetToken(ClarityPreset preset) {
    switch (preset) {
        case ClarityPreset::Off:
            return "off";
        case ClarityPreset::Subtle:
            return "soft";
        case ClarityPreset::Vivid:
            return "strong";
        case ClarityPreset::Custom:
            return "custom";
        default:
            return "standard";
    }
}

// The inverse of clarityPresetToken. Any other text, including "standard" and empty, gives
// Balanced.
ClarityPreset clarityPresetFromToken(std::string_view token) {
    if (token == "off") {
        return ClarityPreset::Off;
    }
    if (token == "soft") {
        return ClarityPreset::Subtle;
    }
    if (token == "strong") {
        return ClarityPreset::Vivid;
    }
    if (token == "custom") {
        return ClarityPreset::Custom;
    }
    return ClarityPreset::Balanced;
}

std::wstring colorPresetLabel(ColorPreset preset) {
    switch (preset) {
        case ColorPreset::Off:
            return text(114);
        case ColorPreset::Natural:
            return text(16);
        case ColorPreset::Vibrant:
            return text(17);
        case ColorPreset::Custom:
            return text(15);
        default:
            return text(14);
    }
}

std::wstring colorStatusText(ColorPreset preset) {
    if (preset == ColorPreset::Off) {
        return text(12);
    }
    return formatLocalized(13, colorPresetLabel(preset).c_str());
}

// Balanced's values match MediaProfile's defaults for vibranceStrength, contrastStrength and
// brightnessBoost.
std::optional<ColorValues> colorPresetValues(ColorPreset preset) {
    switch (preset) {
        case ColorPreset::Off:
            return ColorValues{0.0f, 0.0f, 0.0f};
        case ColorPreset::Natural:
            return ColorValues{0.35f, 0.25f, 0.15f};
        case ColorPreset::Balanced:
            return ColorValues{0.65f, 0.45f, 0.3f};
        case ColorPreset::Vibrant:
            return ColorValues{0.95f, 0.65f, 0.55f};
        default:
            return std::nullopt;
    }
}

// Natural is stored as "soft" and Vibrant as "stagePop". Balanced and out-of-range values write
// "vivid", the default colorToken in MediaProfile. "soft" is also a clarity token, so each kind
// must go through its own parser.
std::string colorPresetToken(ColorPreset preset) {
    switch (preset) {
        case ColorPreset::Off:
            return "off";
        case ColorPreset::Natural:
            return "soft";
        case ColorPreset::Vibrant:
            return "stagePop";
        case ColorPreset::Custom:
            return "custom";
        default:
            return "vivid";
    }
}

// Any unrecognised text, including "vivid" and empty, gives Balanced.
ColorPreset colorPresetFromToken(std::string_view token) {
    if (token == "off") {
        return ColorPreset::Off;
    }
    if (token == "soft") {
        return ColorPreset::Natural;
    }
    if (token == "stagePop") {
        return ColorPreset::Vibrant;
    }
    if (token == "custom") {
        return ColorPreset::Custom;
    }
    return ColorPreset::Balanced;
}

// Off and any out-of-range value share the default label.
std::wstring repeatModeLabel(RepeatMode mode) {
    switch (mode) {
        case RepeatMode::One:
            return text(213);
        case RepeatMode::All:
            return text(211);
        default:
            return text(212);
    }
}

float playbackSpeedFactor(int speedIndex) {
    static constexpr float kFactors[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    // Indices outside 0..5, including negative ones, give normal speed rather than reading past
    // the table.
    return speedIndex >= 0 && speedIndex <= 5 ? kFactors[speedIndex] : 1.0f;
}

std::wstring playbackSpeedLabel(int speedIndex) {
    static constexpr const wchar_t* kLabels[] = {L"0.5\u00D7",  L"0.75\u00D7", L"1.0\u00D7",
                                                 L"1.25\u00D7", L"1.5\u00D7",  L"2.0\u00D7"};
    // Uses the same bounds as playbackSpeedFactor, so a label always matches the factor applied.
    return speedIndex >= 0 && speedIndex <= 5 ? kLabels[speedIndex] : L"1.0\u00D7";
}

// Medium and any out-of-range value share the default label.
std::wstring subtitleSizeLabel(SubtitleSize size) {
    switch (size) {
        case SubtitleSize::Small:
            return text(237);
        case SubtitleSize::Large:
            return text(235);
        case SubtitleSize::ExtraLarge:
            return text(234);
        default:
            return text(236);
    }
}

std::wstring subtitleBackgroundLabel(SubtitleBackground background) {
    // Any value other than TranslucentBox, including an out-of-range one, gets the outline label.
    return background == SubtitleBackground::TranslucentBox ? text(238) : text(239);
}
