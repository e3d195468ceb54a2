#pragma once
// The menu bar and the context menu as data: command ids, localised labels
// with their key hints, and which items carry a check mark for a state.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/localization.h"
#include "core/playback_options.h"
#include "platform/window.h"

// What the check marks mirror, read once per update.
struct MenuCheckState {
    MotionTarget motionTarget = MotionTarget::Target120;
    ClarityPreset clarityPreset = ClarityPreset::Balanced;
    ColorPreset colorPreset = ColorPreset::Balanced;
    bool playlistVisible = false;
    RepeatMode repeatMode = RepeatMode::Off;
    bool muted = false;
    int volumeBoost = 1;
    bool subtitleEnabled = true;
    bool compareView = false;
    bool showPlaybackInfo = false;
    bool motionGuard = true;
    bool fineTuneVisible = false;
    bool perMediaProfile = false;
    bool fullScreen = false;
    UiLanguage language = UiLanguage::System;
};

// The eight menus of the bar, in the current interface language, unchecked.
std::vector<platform::MenuItem> buildMenuBarItems();
// Every id of the check table with its state.
std::vector<std::pair<uint32_t, bool>> menuChecks(const MenuCheckState& state);
// The context menu, built anew each time, with its checks set.
std::vector<platform::MenuItem> buildContextMenuItems(bool hasMedia, bool playing,
                                                      const MenuCheckState& state);
