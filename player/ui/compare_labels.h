#pragma once
// The two cards above the split before/after view: the left names the
// original (source size and rate, clarity and colour off), the right the
// enhanced picture (output size, shown and target rates with the motion
// setting, clarity and colour with their strengths). DIPs.

#include <string>

#include "core/playback_options.h"
#include "ui/hud_drawing.h"
#include "ui/presentation_inputs.h"

namespace ui {

struct CompareInputs : PresentationInputs {
    double sourceFps = 24;
    int videoWidth = 1920, videoHeight = 1080;
    double measuredFps = 0;  // <= 1: none, the target rate is shown
};

struct CompareTexts {
    std::wstring beforeBody, afterBody;
};
CompareTexts compareTexts(const CompareInputs& in);

struct CompareLayout {
    platform::RectF left, right;
    float labelsBottom = 132;
};
CompareLayout layoutCompareLabels(float width);

struct CompareResources {
    const platform::TextFormat* titleFormat = nullptr;
    const platform::TextFormat* bodyFormat = nullptr;
};
// Draws both cards with slot 0; false (nothing drawn) without a format.
bool drawCompareLabels(platform::DrawContext& context, const BrushProvider& brush,
                       const CompareResources& resources, const CompareTexts& texts, float width);

}  // namespace ui
