// The key table: every key with its modifiers, the Escape cascade in every
// state, wraps and clamps, and the toast texts of the keys.

#include <gtest/gtest.h>

#include "app/control_button.h"
#include "app/key_shortcuts.h"
#include "core/playback_options.h"

namespace {

constexpr KeyModifiers kNone{};
constexpr KeyModifiers kShift{false, true, false};
constexpr KeyModifiers kCtrl{true, false, false};
constexpr KeyModifiers kCtrlShift{true, true, false};
constexpr KeyModifiers kAlt{false, false, true};
constexpr KeyModifiers kAltShift{false, true, true};

KeyCommand cmd(KeyAction a, double amount = 0, int value = 0) {
    return {a, amount, value};
}
KeyCommand button(ControlButton b) {
    return cmd(KeyAction::ControlButton, 0, static_cast<int>(b));
}

struct Row {
    const char* name;
    uint32_t key;
    KeyModifiers mods;
    KeyCommand expected;
};

const Row kRows[] = {
    {"F1", vk::kF1, kNone, cmd(KeyAction::QuickGuide)},
    {"Escape", vk::kEscape, kNone, cmd(KeyAction::Escape)},
    {"Ctrl+O", 'O', kCtrl, cmd(KeyAction::OpenDialog, 0, 0)},
    {"Ctrl+Shift+O", 'O', kCtrlShift, cmd(KeyAction::OpenDialog, 0, 1)},
    {"Ctrl+Shift+S", 'S', kCtrlShift, cmd(KeyAction::ToggleSpout)},
    {"Right", vk::kRight, kNone, cmd(KeyAction::Seek, 5)},
    {"Left", vk::kLeft, kNone, cmd(KeyAction::Seek, -5)},
    {"Shift+Right", vk::kRight, kShift, cmd(KeyAction::Seek, 10)},
    {"Ctrl+Right", vk::kRight, kCtrl, cmd(KeyAction::Seek, 30)},
    {"Ctrl+Shift+Left", vk::kLeft, kCtrlShift, cmd(KeyAction::Seek, -60)},
    {"Alt+Right", vk::kRight, kAlt, cmd(KeyAction::Seek, 1)},
    {"Alt+Shift+Right", vk::kRight, kAltShift, cmd(KeyAction::FrameStep, 0, 1)},
    {"Alt+Shift+Left", vk::kLeft, kAltShift, cmd(KeyAction::FrameStep, 0, -1)},
    {"Up", vk::kUp, kNone, cmd(KeyAction::Volume, 0.05)},
    {"Shift+Down", vk::kDown, kShift, cmd(KeyAction::Volume, -0.10)},
    {"Alt+Up", vk::kUp, kAlt, cmd(KeyAction::Volume, 0.01)},
    {"Ctrl+Up ignores Ctrl", vk::kUp, kCtrl, cmd(KeyAction::Volume, 0.05)},
    {"Ctrl+M", 'M', kCtrl, cmd(KeyAction::ToggleMotionGuard)},
    {"Shift+0", '0', kShift, cmd(KeyAction::ResetZoom)},
    {"+", vk::kOemPlus, kNone, cmd(KeyAction::Zoom, 0.15)},
    {"Shift++", vk::kOemPlus, kShift, cmd(KeyAction::Zoom, 0.15)},
    {"-", vk::kOemMinus, kNone, cmd(KeyAction::Zoom, -0.15)},
    {"1 = Off", '1', kNone, cmd(KeyAction::SetMotionTarget, 0, 0)},
    {"9 = 120", '9', kNone, cmd(KeyAction::SetMotionTarget, 0, 8)},
    {"0 = DisplayMax", '0', kNone, cmd(KeyAction::SetMotionTarget, 0, 9)},
    {"keypad 2", vk::kNumpad0 + 2, kNone, cmd(KeyAction::SetMotionTarget, 0, 1)},
    {"keypad 0", vk::kNumpad0, kNone, cmd(KeyAction::SetMotionTarget, 0, 9)},
    {"Shift+1 nothing", '1', kShift, {}},
    {"Shift+9 nothing", '9', kShift, {}},
    {"Q", 'Q', kNone, cmd(KeyAction::StepMotionTarget, 0, 1)},
    {"Shift+Q", 'Q', kShift, cmd(KeyAction::StepMotionTarget, 0, -1)},
    {"]", vk::kOem6, kNone, cmd(KeyAction::StepMotionTarget, 0, 1)},
    {"Shift+[", vk::kOem4, kShift, cmd(KeyAction::StepMotionTarget, 0, -1)},
    {"W", 'W', kNone, cmd(KeyAction::StepClarity, 0, 1)},
    {"Shift+W", 'W', kShift, cmd(KeyAction::StepClarity, 0, -1)},
    {"E", 'E', kNone, cmd(KeyAction::StepColor, 0, 1)},
    {"Shift+E", 'E', kShift, cmd(KeyAction::StepColor, 0, -1)},
    {"R", 'R', kNone, cmd(KeyAction::ToggleFineTune)},
    {"L", 'L', kNone, button(ControlButton::Repeat)},
    {"P", 'P', kNone, cmd(KeyAction::TogglePlaylist)},
    {"Z", 'Z', kNone, cmd(KeyAction::SetSpeed, 0, 2)},
    {"X", 'X', kNone, cmd(KeyAction::StepSpeed, 0, -1)},
    {"C", 'C', kNone, cmd(KeyAction::StepSpeed, 0, 1)},
    {"M", 'M', kNone, button(ControlButton::Mute)},
    {"B", 'B', kNone, button(ControlButton::VolumeBoost)},
    {"backslash", vk::kOem5, kNone, cmd(KeyAction::Command, 0, 600)},
    {"102nd key", vk::kOem102, kNone, cmd(KeyAction::Command, 0, 600)},
    {"S", 'S', kNone, cmd(KeyAction::Screenshot)},
    {"F", 'F', kNone, cmd(KeyAction::ToggleFullScreen)},
    {"F11", vk::kF11, kNone, cmd(KeyAction::ToggleFullScreen)},
    {"Enter", vk::kReturn, kNone, cmd(KeyAction::ToggleFullScreen)},
    {"Alt+Enter", vk::kReturn, kAlt, cmd(KeyAction::ToggleFullScreen)},
    {"PageUp", vk::kPrior, kNone, button(ControlButton::Previous)},
    {",", vk::kOemComma, kNone, button(ControlButton::Previous)},
    {"PageDown", vk::kNext, kNone, button(ControlButton::Next)},
    {".", vk::kOemPeriod, kNone, button(ControlButton::Next)},
    {"V", 'V', kNone, cmd(KeyAction::ToggleSubtitles)},
    {"Shift+V", 'V', kShift, cmd(KeyAction::CycleSubtitleTrack)},
    {";", vk::kOem1, kNone, cmd(KeyAction::ShiftSubtitleDelay, -0.1)},
    {"'", vk::kOem7, kNone, cmd(KeyAction::ShiftSubtitleDelay, 0.1)},
    {"/", vk::kOem2, kNone, cmd(KeyAction::ResetSubtitleDelay)},
    {"Alt+; nothing", vk::kOem1, kAlt, {}},
    {"Alt+/ nothing", vk::kOem2, kAlt, {}},
    {"I", 'I', kNone, cmd(KeyAction::TogglePlaybackInfo)},
    {"Alt+I ignores Alt", 'I', kAlt, cmd(KeyAction::TogglePlaybackInfo)},
    {"Space", vk::kSpace, kNone, button(ControlButton::PlayPause)},
    // Every other Ctrl combination does nothing.
    {"Ctrl+L", 'L', kCtrl, {}},
    {"Ctrl+S", 'S', kCtrl, {}},
    {"Ctrl+5", '5', kCtrl, {}},
    {"Ctrl+Space", vk::kSpace, kCtrl, {}},
    {"Ctrl+Alt+O", 'O', KeyModifiers{true, false, true}, {}},
    {"Shift+S nothing", 'S', kShift, {}},
    {"unknown key", 'J', kNone, {}},
};

TEST(KeyShortcuts, TableOfKeys) {
    for (const Row& row : kRows) {
        const KeyCommand got = shortcutForKey(row.key, row.mods);
        EXPECT_EQ(got.action, row.expected.action) << row.name;
        EXPECT_DOUBLE_EQ(got.amount, row.expected.amount) << row.name;
        EXPECT_EQ(got.value, row.expected.value) << row.name;
    }
}

TEST(KeyShortcuts, EscapeCascadeInEveryState) {
    struct Case {
        EscapeState state;
        EscapeStep step;
    };
    const Case cases[] = {
        {{true, 2, true, true, true}, EscapeStep::CancelPanelInput},
        {{true, 3, false, false, false}, EscapeStep::CancelPanelInput},
        {{true, 4, false, false, false}, EscapeStep::CancelPanelInput},
        {{true, 1, true, false, false}, EscapeStep::PanelBackToQueue},
        {{true, 0, true, true, true}, EscapeStep::ClosePanel},
        {{false, 0, true, true, true}, EscapeStep::CloseOptionPopup},
        {{false, 0, false, true, true}, EscapeStep::HideFineTune},
        {{false, 0, false, false, true}, EscapeStep::LeaveFullScreen},
        {{false, 0, false, false, false}, EscapeStep::Quit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeStep(c.state), c.step);
}

TEST(KeyShortcuts, WrapsWithinTheirRange) {
    EXPECT_EQ(wrapStep(9, 1, 10), 0);   // Q from DisplayMax to Off
    EXPECT_EQ(wrapStep(0, -1, 10), 9);  // Shift+Q from Off to DisplayMax
    EXPECT_EQ(wrapStep(4, 1, 5), 0);
    EXPECT_EQ(wrapStep(0, -1, 5), 4);
    EXPECT_EQ(wrapStep(3, 1, 5), 4);
}

TEST(KeyShortcuts, ToastTexts) {
    EXPECT_EQ(seekToastText(10, 83.4), L"+10s (01:23)");
    EXPECT_EQ(seekToastText(-60, 0), L"-60s (00:00)");
    EXPECT_EQ(volumeToastText(1.0f, 2), L"Normal (100%) 200%");
    EXPECT_EQ(volumeToastText(0.85f, 1), L"Normal (100%) 85%");
    EXPECT_EQ(onOffToastText(81, true), L"Playback Info (I): On");
    EXPECT_EQ(onOffToastText(81, false), L"Playback Info (I): Off");
    EXPECT_EQ(frameStepToastText(1, 1.5), L"+1 frames (00:01.50)");
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
}

TEST(KeyShortcuts, FrameStepPositionStaysInTheMedia) {
    EXPECT_DOUBLE_EQ(frameStepPosition(10.0, 1, 50.0, 100.0), 10.02);
    EXPECT_DOUBLE_EQ(frameStepPosition(10.0, 1, 12.0, 100.0), 10.0 + 1.0 / 24.0);  // at least 24
    EXPECT_DOUBLE_EQ(frameStepPosition(0.01, -1, 24.0, 100.0), 0.0);
    EXPECT_DOUBLE_EQ(frameStepPosition(99.99, 1, 24.0, 100.0), 100.0);
    EXPECT_DOUBLE_EQ(frameStepPosition(99.99, 1, 24.0, 0.0), 99.99 + 1.0 / 24.0);
}

}  // namespace
