/*
 * Sizes and draws the single toast pill and derives the period of the timer that ends it.
 * `drawToast` both draws and expires the toast: once `now` reaches the expiry it clears the text,
 * so later calls return early until a new text is set.
 */
#include "ui/toast.h"

#include <algorithm>
#include <cmath>

namespace ui {

uint32_t toastTimerPeriodMs(double seconds) {
    // For example, 2 s gives 2050 ms, while -1 s gives a non-positive result and therefore 0.
    const double ms = seconds * 1000.0 + 50.0;
    return ms <= 0 ? 0u : static_cast<uint32_t>(ms);
}

platform::RectF toastPillRect(float textWidth, bool withIcon, float width, float height) {
    // The pill adds 16 DIPs of padding per side, plus 30 for the icon, and is at least 180 wide. A
    // 100.4 DIP text gives 133, which is raised to 180; a 200 DIP text with an icon gives 262.
    float w = std::ceil(textWidth) + 32.0f + (withIcon ? 30.0f : 0.0f);
    w = std::max(w, 180.0f);
    // The pill is 34 DIPs high and centred horizontally, with its bottom 112 DIPs above the
    // window's bottom.
    return {width / 2 - w / 2, height - 146.0f, width / 2 + w / 2, height - 112.0f};
}

void drawToast(platform::DrawContext& context, const BrushProvider& brush,
               const ToastResources& resources, ToastState& toast, double now, float width,
               float height) {
    if (toast.text.empty() || !resources.format)
        return;
    if (now >= toast.expiry) {
        toast.text.clear();
        return;
    }
    // Measured, so wide scripts (CJK) keep inside the pill.
    const platform::RectF pill = toastPillRect(
        context.measureTextWidth(toast.text, *resources.format), toast.withIcon, width, height);
    if (auto* b = brush(4, {0.085f, 0.09f, 0.115f, 0.92f})) {
        context.fillRoundedRectangle(pill, 10, 10, *b);
    }
    if (auto* b = brush(4, {1, 1, 1, 0.18f}))
        context.drawRoundedRectangle(pill, 10, 10, *b, 1.0f);
    platform::RectF textRect = pill;
    if (toast.withIcon && resources.icon) {
        context.drawBitmap(*resources.icon,
                           {pill.left + 14, pill.top + 6, pill.left + 36, pill.top + 28}, 1.0f);
        // The text moves right only when an icon is actually drawn. With `withIcon` set but no
        // bitmap, the pill is still 30 wider.
        textRect.left += 28;
    }
    if (auto* b = brush(4, {1, 1, 1, 1}))
        context.drawText(toast.text, *resources.format, textRect, *b);
}

}  // namespace ui
