#pragma once
// What the player does for a key, a menu item or a control-bar button, by name:
// each source names a command, and the main window carries every command out in
// one function of its own (MainWindow::runCommand).

#include "app/control_button.h"
#include "ui/popup_category.h"

enum class Command {
    None,
    // --- the window, its cards and files
    QuickGuide,
    About,
    Escape,      // the cascade, escapeStep()
    OpenDialog,  // value 1: folders
    Quit,        // at once, without stopping first
    Minimize,
    ToggleFullScreen,
    TogglePlaylist,
    ToggleFineTune,
    OptionPopup,  // value: the ControlButton the popup hangs from
    AddToPlaylist,
    Screenshot,
    ExportDiagnostics,
    OpenSupportPage,
    SetLanguage,  // value: the language menu's command id
    ResetSettings,
    ToggleSpout,
    // --- playback
    PlayPause,
    Previous,
    Next,
    Seek,       // amount: signed seconds
    FrameStep,  // value: +1 / -1
    Repeat,
    SetSpeed,    // value: speed index
    StepSpeed,   // value: +1 / -1, clamped
    CycleSpeed,  // one up, wrapping
    Volume,      // amount: signed step
    Mute,
    VolumeBoost,
    // --- picture
    Zoom,  // amount: signed step
    ResetZoom,
    SetMotionTarget,   // value: MotionTarget; the frame pacing starts afresh
    PickMotionTarget,  // value: MotionTarget; the pacing is kept (the menu)
    StepMotionTarget,  // value: +1 / -1, wrapping
    SetClarity,        // value: ClarityPreset
    StepClarity,       // value: +1 / -1, wrapping
    SetColor,          // value: ColorPreset
    StepColor,         // value: +1 / -1, wrapping
    ToggleMotionGuard,
    TogglePerMediaProfile,
    ToggleCompare,
    TogglePlaybackInfo,
    // --- subtitles
    ToggleSubtitles,
    CycleSubtitleTrack,
    OpenSubtitleFile,
    ShiftSubtitleDelay,  // amount: seconds
    ResetSubtitleDelay,
    CycleSubtitleSize,
    CycleSubtitleBackground,
};

struct PlayerCommand {
    Command action = Command::None;
    double amount = 0;
    int value = 0;
    bool operator==(const PlayerCommand&) const = default;
};

// The command of a menu item (the menu bar's and the context menu's ids); None for an
// unknown id.
PlayerCommand commandForMenuItem(int id);
// The command of a control-bar button (0..20); None for the web button and unknown ones.
PlayerCommand commandForButton(int button);
// The command of an option popup's pick (motion, clarity, colour, speed); as the menu's,
// a motion target keeps the frame pacing.
PlayerCommand popupChoiceCommand(OptionPopupCategory category, int value);
