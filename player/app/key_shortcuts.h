#pragma once
// The keyboard shortcuts as data: which command a physical key (its unshifted
// virtual-key code) with its modifiers names, the Escape cascade, and the
// toast texts of the keys. Plain functions; the main window carries them out.

#include <cstdint>
#include <string>

#include "app/player_command.h"

// Virtual-key codes of the keys the player reads.
namespace vk {
inline constexpr uint32_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11,
                          kMenu = 0x12, kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21, kNext = 0x22,
                          kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kNumpad0 = 0x60,
                          kF1 = 0x70, kF4 = 0x73, kF11 = 0x7A, kOem1 = 0xBA, kOemPlus = 0xBB,
                          kOemComma = 0xBC, kOemMinus = 0xBD, kOemPeriod = 0xBE, kOem2 = 0xBF,
                          kOem4 = 0xDB, kOem5 = 0xDC, kOem6 = 0xDD, kOem7 = 0xDE, kOem102 = 0xE2;
}  // namespace vk

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// The command of a key once no modal and no text field took it: F1, Escape,
// the Ctrl keys and the player shortcuts. Auto-repeat is a press like any other.
PlayerCommand shortcutForKey(uint32_t virtualKey, KeyModifiers modifiers);

// What Escape closes, first match wins.
struct EscapeState {
    bool panelVisible = false;
    int panelMode = 0;  // 0 queue, 1 saved playlists, 2..4 text input
    bool optionPopupOpen = false;
    bool fineTuneVisible = false;
    bool fullScreen = false;
};
enum class EscapeStep {
    CancelPanelInput,
    PanelBackToQueue,
    ClosePanel,
    CloseOptionPopup,
    HideFineTune,
    LeaveFullScreen,
    Quit,  // stop playback, destroy the window
};
EscapeStep escapeStep(const EscapeState& state);

// (current + delta) wrapped into 0..count-1.
int wrapStep(int current, int delta, int count);
// Half away from zero, as the toasts round percentages.
long roundHalfAway(double value);

// "+10s (01:23)": sign, whole seconds, text 297, the position after the step.
std::wstring seekToastText(double seconds, double positionAfter);
// Text 296 with the sign, one frame and the position with centiseconds.
std::wstring frameStepToastText(int direction, double positionAfter);
// The frame step's position: position + direction / max(24, fps), within 0..duration.
double frameStepPosition(double position, int direction, double sourceFps, double duration);
// Text 316, a space, volume x boost x 100 and "%".
std::wstring volumeToastText(float volume, int boost);
// "Text: On" / "Text: Off" with texts 222 and 114.
std::wstring onOffToastText(int labelId, bool on);
