#pragma once
// The fine-tune picture panel above the control bar: the HD-upscaling switch,
// five sliders (sharpness, noise, vibrance, contrast, brightness) and the
// remember-per-video switch. Layout from the window width, the bar and the
// measured switch texts; drawing publishes the hit rectangles. DIPs.

#include <array>
#include <string>

#include "ui/hud_drawing.h"

namespace ui {

struct FineTuneLayout {
    platform::RectF panel;
    platform::RectF upscalingRow, perVideoRow;  // whole rows: box and text
    std::array<platform::RectF, 5> sliders{};   // track rectangles, display order
    std::array<float, 5> rowTops{};
    float x0 = 0, x1 = 0;
};

// `switchTextWidth`: the wider of the two switch texts in the label format
// (0 without the format).
FineTuneLayout layoutFineTunePanel(float width, const platform::RectF& bar, float switchTextWidth);

// "13%" for 0.125: the value x 100 rounded half away from zero.
std::wstring fineTunePercent(float value);

struct FineTuneValues {
    bool upscaling = false;
    std::array<float, 5> values{};
    bool perVideo = false;
};

struct FineTuneResources {
    const platform::TextFormat* titleFormat = nullptr;
    const platform::TextFormat* labelFormat = nullptr;
    const platform::TextFormat* valueFormat = nullptr;
};

// Draws the panel with slot 4 and returns its layout.
FineTuneLayout drawFineTunePanel(platform::DrawContext& context, const BrushProvider& brush,
                                 const FineTuneResources& resources, const FineTuneValues& values,
                                 float width, const platform::RectF& bar);

}  // namespace ui
