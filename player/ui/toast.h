#pragma once
// The one toast slot: a short message near the bottom edge that ends by
// itself. Geometry in DIPs.

#include <cstdint>
#include <string>

#include "ui/hud_drawing.h"

namespace ui {

struct ToastState {
    std::wstring text;  // empty: no toast
    bool withIcon = false;
    double expiry = 0;  // monotonic seconds
};

// The toast timer's period for a toast of `seconds`: trunc(seconds * 1000 + 50).
uint32_t toastTimerPeriodMs(double seconds);
// The pill for a text measured `textWidth` DIPs wide in a window of width x height.
platform::RectF toastPillRect(float textWidth, bool withIcon, float width, float height);

struct ToastResources {
    const platform::TextFormat* format = nullptr;
    const platform::Bitmap* icon = nullptr;
};

// Draws the toast with brush slot 4; empties the text once `now` reaches the
// expiry instead of drawing.
void drawToast(platform::DrawContext& context, const BrushProvider& brush,
               const ToastResources& resources, ToastState& toast, double now, float width,
               float height);

}  // namespace ui
