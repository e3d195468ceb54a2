/*
 * Maps a virtual key plus modifiers to one PlayerCommand by checking groups in a fixed order: F1
 * and Escape, Ctrl keys, arrows, the rest of Ctrl, keys indifferent to Shift, Shift keys, digits,
 * then plain keys. An earlier group shadows a later one. The remaining functions are small pure
 * helpers: the Escape cascade, index wrapping, the frame-step position and the toast strings built
 * from localized texts.
 */
#include "app/key_shortcuts.h"

#include <algorithm>
#include <cmath>

#include "core/localization.h"
#include "core/playback_options.h"
#include "core/text_utils.h"

namespace {

// amount carries a continuous quantity (seconds, volume step, zoom), value a discrete one
// (direction, target index, flag).
PlayerCommand act(Command action, double amount = 0, int value = 0) {
    return {action, amount, value};
}

// Main-row digit or keypad digit: 0..9, else -1.
int digitOf(uint32_t key) {
    if (key >= '0' && key <= '9')
        return static_cast<int>(key - '0');
    // Keypad digits are the ten contiguous codes from kNumpad0.
    if (key >= vk::kNumpad0 && key <= vk::kNumpad0 + 9)
        return static_cast<int>(key - vk::kNumpad0);
    return -1;
}

}  // namespace

PlayerCommand shortcutForKey(uint32_t key, KeyModifiers mods) {
    if (key == vk::kF1)
        return act(Command::QuickGuide);
    if (key == vk::kEscape)
        return act(Command::Escape);
    // Ctrl with Alt skips this block. Ctrl+O sends value 1 with Shift, 0 without.
    if (mods.ctrl && !mods.alt) {
        if (key == 'S' && mods.shift)
            return act(Command::ToggleSpout);
        if (key == 'O')
            return act(Command::OpenDialog, 0, mods.shift ? 1 : 0);
    }

    // Arrows: every modifier combination is named.
    if (key == vk::kRight || key == vk::kLeft) {
        // Alt+Shift steps a frame. Otherwise Alt wins over Ctrl and Shift, so Ctrl+Alt+Right seeks
        // +1 s while Ctrl+Shift+Left seeks -60 s.
        const int sign = key == vk::kRight ? 1 : -1;
        if (mods.alt && mods.shift)
            return act(Command::FrameStep, 0, sign);
        double seconds = 5;
        if (mods.alt)
            seconds = 1;
        else if (mods.ctrl && mods.shift)
            seconds = 60;
        else if (mods.ctrl)
            seconds = 30;
        else if (mods.shift)
            seconds = 10;
        return act(Command::Seek, sign * seconds);
    }
    if (key == vk::kUp || key == vk::kDown) {
        // Alt gives 1 %, Shift 10 %, else 5 %. Ctrl is ignored here, so Ctrl+Up is a 5 % step.
        const double step = mods.alt ? 0.01 : mods.shift ? 0.10 : 0.05;
        return act(Command::Volume, key == vk::kUp ? step : -step);
    }
    if (mods.ctrl) {
        // Besides the arrows, only Ctrl+M (and step 6's keys above) act.
        if (key == 'M' && !mods.shift)
            return act(Command::ToggleMotionGuard);
        // Ctrl+Shift+M lands here too, so Ctrl never reaches the Shift or plain tables below.
        return {};
    }

    // Keys that act with or without Shift.
    switch (key) {
        // These four come before the Shift table, so Shift leaves them unchanged; Alt is not
        // checked either.
        case vk::kOemPlus:
            return act(Command::Zoom, 0.15);
        case vk::kOemMinus:
            return act(Command::Zoom, -0.15);
        case vk::kOem6:
            return act(Command::StepMotionTarget, 0, 1);
        case vk::kOem4:
            return act(Command::StepMotionTarget, 0, -1);
        default:
            break;
    }
    if (mods.shift) {
        // With Shift held, unlisted keys return the empty command instead of falling to the plain
        // table, so Shift+M does not mute.
        switch (key) {
            case '0':
                return act(Command::ResetZoom);
            case 'Q':
                return act(Command::StepMotionTarget, 0, -1);
            case 'W':
                return act(Command::StepClarity, 0, -1);
            case 'E':
                return act(Command::StepColor, 0, -1);
            case 'V':
                return act(Command::CycleSubtitleTrack);
            default:
                return {};  // Shift+digit picks no motion target
        }
    }

    if (const int digit = digitOf(key); digit >= 0) {
        // 1 = Off ... 9 = 120 fps, 0 = the display's maximum.
        const int target = digit == 0 ? static_cast<int>(MotionTarget::DisplayMax) : digit - 1;
        return act(Command::SetMotionTarget, 0, target);
    }
    // Alt is not checked for these keys, so Alt+Q acts like Q; only the three subtitle-delay keys
    // below refuse Alt.
    switch (key) {
        case 'Q':
            return act(Command::StepMotionTarget, 0, 1);
        case 'W':
            return act(Command::StepClarity, 0, 1);
        case 'E':
            return act(Command::StepColor, 0, 1);
        case 'R':
            return act(Command::ToggleFineTune);
        case 'L':
            return act(Command::Repeat);
        case 'P':
            return act(Command::TogglePlaylist);
        case 'Z':
            return act(Command::SetSpeed, 0, 2);
        case 'X':
            return act(Command::StepSpeed, 0, -1);
        case 'C':
            return act(Command::StepSpeed, 0, 1);
        case 'M':
            return act(Command::Mute);
        case 'B':
            return act(Command::VolumeBoost);
        case vk::kOem5:
        case vk::kOem102:
            return act(Command::ToggleCompare);
        case 'S':
            return act(Command::Screenshot);
        case 'F':
        case vk::kF11:
        case vk::kReturn:
            return act(Command::ToggleFullScreen);
        case vk::kPrior:
        case vk::kOemComma:
            return act(Command::Previous);
        case vk::kNext:
        case vk::kOemPeriod:
            return act(Command::Next);
        case 'V':
            return act(Command::ToggleSubtitles);
        case vk::kOem1:
            return mods.alt ? PlayerCommand{} : act(Command::ShiftSubtitleDelay, -0.1);
        case vk::kOem7:
            return mods.alt ? PlayerCommand{} : act(Command::ShiftSubtitleDelay, 0.1);
        case vk::kOem2:
            return mods.alt ? PlayerCommand{} : act(Command::ResetSubtitleDelay);
        case 'I':
            return act(Command::TogglePlaybackInfo);
        case vk::kSpace:
            return act(Command::PlayPause);
        default:
            return {};
    }
}

EscapeStep escapeStep(const EscapeState& s) {
    if (s.panelVisible) {
        // Modes 2..4 cancel the input before anything closes. Any other mode outside 1 closes the
        // panel.
        if (s.panelMode >= 2 && s.panelMode <= 4)
            return EscapeStep::CancelPanelInput;
        if (s.panelMode == 1)
            return EscapeStep::PanelBackToQueue;
        return EscapeStep::ClosePanel;
    }
    if (s.optionPopupOpen)
        return EscapeStep::CloseOptionPopup;
    if (s.fineTuneVisible)
        return EscapeStep::HideFineTune;
    if (s.fullScreen)
        return EscapeStep::LeaveFullScreen;
    return EscapeStep::Quit;
}

int wrapStep(int current, int delta, int count) {
    // A zero or negative count yields 0. Adding count fixes the negative remainder: current 0,
    // delta -1, count 3 gives (-1 % 3 + 3) % 3 = 2.
    if (count <= 0)
        return 0;
    return ((current + delta) % count + count) % count;
}

long roundHalfAway(double value) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::lround(value);
}

std::wstring seekToastText(double seconds, double positionAfter) {
    std::wstring text = seconds >= 0 ? L"+" : L"-";
    // The cast truncates, so a seek of -10.7 s shows -10.
    text += std::to_wstring(static_cast<long>(std::fabs(seconds)));
    text += localizedText(297);
    text += L" (" + formatTimecode(positionAfter, false) + L")";
    return text;
}

double frameStepPosition(double position, int direction, double sourceFps, double duration) {
    // Example: position 10, direction -1 and 30 fps give about 9.967. A source fps of 0 or below
    // 24 steps 1/24 s. A duration of 0 or less leaves no upper bound.
    double result = position + direction / std::max(24.0, sourceFps);
    result = std::max(result, 0.0);
    if (duration > 0)
        result = std::min(result, duration);
    return result;
}

std::wstring frameStepToastText(int direction, double positionAfter) {
    const std::wstring time = formatTimecode(positionAfter, true);
    // Arguments fill text 296 in order: sign, the frame count 1, then the timecode.
    return formatLocalized(296, direction >= 0 ? L"+" : L"-", 1, time.c_str());
}

std::wstring volumeToastText(float volume, int boost) {
    // Example: volume 0.5 with boost 2 gives lround(100.0) = 100, so the text ends in 100%.
    return std::wstring(localizedText(316)) + L" " +
           std::to_wstring(roundHalfAway(static_cast<double>(volume) * boost * 100.0)) + L"%";
}

std::wstring onOffToastText(int labelId, bool on) {
    return std::wstring(localizedText(labelId)) + L": " +
           std::wstring(localizedText(on ? 222 : 114));
}
