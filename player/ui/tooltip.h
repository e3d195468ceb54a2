#pragma once
// The texts of the tooltips: the control-bar button under the pointer and the
// idle card's Open button, in the interface language of the moment.

#include <string>
#include <vector>

#include "core/playback_options.h"

namespace ui {

struct TooltipState {
    bool playing = false;
    bool muted = false;
    float volume = 0.85f;
    int volumeBoost = 1;
    int speedIndex = 2;
    RepeatMode repeatMode = RepeatMode::Off;
    MotionTarget motionTarget = MotionTarget::Target120;
    ClarityPreset clarityPreset = ClarityPreset::Balanced;
    ColorPreset colorPreset = ColorPreset::Balanced;
    bool subtitleEnabled = true;
    std::vector<std::wstring> subtitleTrackLabels;
    int subtitleIndex = -1;
    double subtitleDelay = 0;
    int queueCount = 0;
    bool fullScreen = false;
};

// The hovered button's text; empty for numbers outside 0..20.
std::wstring controlButtonTooltip(int button, const TooltipState& state);
// "Open Video (Ctrl+O)" in the interface language.
std::wstring idleOpenTooltip();

}  // namespace ui
