#pragma once
// What both information cards read of how the picture is presented: playback speed,
// motion setting and display rate, clarity and colour with their 0..1 strengths, and the
// window's size in pixels.

#include "core/playback_options.h"

namespace ui {

struct PresentationInputs {
    int speedIndex = 2;
    MotionTarget motionTarget = MotionTarget::Target120;
    double displayHz = 120;
    bool upscaling = false;
    ClarityPreset clarityPreset = ClarityPreset::Balanced;
    float sharpen = 0, denoise = 0;
    ColorPreset colorPreset = ColorPreset::Balanced;
    float vibrance = 0, contrast = 0, brightness = 0;
    int pixelWidth = 0, pixelHeight = 0;
};

}  // namespace ui
