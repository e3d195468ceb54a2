/*
 * Builds and draws the two labelled cards above the before/after comparison. compareTexts turns
 * playback inputs into the left (source) and right (enhanced) body texts. layoutCompareLabels
 * places two equal cards mirrored about the window centre. drawCompareLabels draws both cards from
 * that layout with brush slot 0.
 */
#include "ui/compare_labels.h"

#include <algorithm>
#include <cmath>

#include "core/localization.h"
#include "ui/hud_text.h"
#include "ui/playback_info.h"

using platform::ColorF;
using platform::RectF;

namespace ui {

CompareTexts compareTexts(const CompareInputs& in) {
    CompareTexts t;
    const double speed = effectiveSpeed(in.speedIndex);
    // The rate at which source frames are actually played, for example 24 fps at 1.5x speed gives
    // 36.
    const double playFps = speed * in.sourceFps;
    const double factor = motionInterpolationFactor(in.motionTarget, playFps, in.displayHz);
    const double targetRate = motionOutputRate(in.motionTarget, playFps, in.displayHz);
    // A measured rate above 1 is preferred; otherwise the computed target is shown.
    const double shownRate = in.measuredFps > 1 ? in.measuredFps : targetRate;
    // The speed suffix is added only when the speed differs from 1 by more than 0.01.
    const std::wstring speedSuffix =
        std::fabs(speed - 1) > 0.01 ? hudFormat(L" (%.2fx)", speed) : std::wstring();
    t.beforeBody = hudFormat(L"%d\u00D7%d \u00B7 %.2ffps", in.videoWidth, in.videoHeight, playFps) +
                   speedSuffix + L"\n" + std::wstring(localizedText(6)) + L"\n" +
                   std::wstring(localizedText(12));

    std::wstring motion;
    // The factor text is shown only when motion is on and the factor exceeds 1.05; any smaller
    // factor counts as none.
    if (in.motionTarget != MotionTarget::Off && factor > 1.05)
        motion = formatLocalized(40, motionFactorText(factor).c_str());
    else
        motion = std::wstring(localizedText(112));
    std::wstring clarity;
    // Upscaling alone, without a clarity preset, still gets a clarity line, using text 30 as its
    // name.
    if (in.clarityPreset != ClarityPreset::Off || in.upscaling) {
        clarity = in.clarityPreset != ClarityPreset::Off ? clarityPresetLabel(in.clarityPreset)
                                                         : std::wstring(localizedText(30));
        clarity = clarityStrengthsText(clarity, in.sharpen, in.denoise);
    } else {
        clarity = std::wstring(localizedText(6));
    }
    std::wstring color;
    if (in.colorPreset != ColorPreset::Off)
        color = colorStrengthsText(in.colorPreset, in.vibrance, in.contrast, in.brightness);
    else
        color = std::wstring(localizedText(12));
    // The shown rate keeps one decimal, while the target rate is rounded to a whole number before
    // formatting.
    t.afterBody = hudFormat(L"%d\u00D7%d \u00B7 %.1ffps \u00B7 %.0ffps (", in.pixelWidth,
                            in.pixelHeight, shownRate, std::round(targetRate)) +
                  motion + L")\n" + clarity + L"\n" + color;
    return t;
}

CompareLayout layoutCompareLabels(float width) {
    CompareLayout l;
    // Card width is half the window less 28, clamped to 220..420. For example, width 1000 gives
    // 472 and then 420, and width 400 gives 172 and then 220.
    const float cardWidth = std::min(std::max(std::max(width, 1.0f) * 0.5f - 28, 220.0f), 420.0f);
    const float cx = width / 2;
    // Each card sits 12 DIPs from the centre, with its top at 44 and bottom at 132. At the 220
    // minimum on a narrow window, the left card can extend past the left edge.
    l.left = {cx - 12 - cardWidth, 44, cx - 12, 132};
    l.right = {cx + 12, 44, cx + 12 + cardWidth, 132};
    return l;
}

bool drawCompareLabels(platform::DrawContext& context, const BrushProvider& brush,
                       const CompareResources& res, const CompareTexts& t, float width) {
    // Both formats are required; nothing is drawn with only one.
    if (!res.titleFormat || !res.bodyFormat)
        return false;
    const CompareLayout l = layoutCompareLabels(width);
    auto card = [&](const RectF& c, int titleId, ColorF titleColor, const std::wstring& body,
                    ColorF bodyColor) {
        // The brush provider may return null, and then only that element of the card is skipped.
        if (auto* b = brush(0, {0.08f, 0.085f, 0.105f, 0.88f}))
            context.fillRoundedRectangle(c, 12, 12, *b);
        if (auto* b = brush(0, {1.0f, 0.82f, 0.25f, 0.45f}))
            context.drawRoundedRectangle(c, 12, 12, *b, 1);
        if (auto* b = brush(0, titleColor))
            context.drawText(localizedText(titleId), *res.titleFormat,
                             {c.left + 12, 51, c.right - 12, 69}, *b);
        if (auto* b = brush(0, bodyColor))
            context.drawText(body, *res.bodyFormat, {c.left + 10, 70, c.right - 10, 128}, *b);
    };
    // The left card takes title 19 with white, the right card title 18 with gold.
    card(l.left, 19, {1, 1, 1, 1}, t.beforeBody, {0.84f, 0.84f, 0.86f, 1});
    card(l.right, 18, {1.0f, 0.88f, 0.35f, 1}, t.afterBody, {0.95f, 0.95f, 0.96f, 1});
    return true;
}

}  // namespace ui
