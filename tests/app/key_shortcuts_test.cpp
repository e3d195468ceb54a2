// The key table: every key with its modifiers, the Escape cascade in every
// state, wraps and clamps, and the toast texts of the keys.

#include <gtest/gtest.h>

#include "app/control_button.h"
#include "app/key_shortcuts.h"
#include "core/playback_options.h"

namespace {

// As these constants show, KeyModifiers is brace-initialised in the order Ctrl, Shift, Alt.
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kShift{false, true, false};
constexpr KeyModifiers kCtrl{true, false, false};
constexpr KeyModifiers kCtrlShift{true, true, false};
constexpr KeyModifiers kAlt{false, false, true};
constexpr KeyModifiers kAltShift{false, true, true};

// amount carries seek seconds and volume, zoom and subtitle-delay steps, while value carries
// indices and directions such as motion targets 0..9 or a frame step of ±1; a default
// PlayerCommand {} stands for no command.
PlayerCommand cmd(Command a, double amount = 0, int value = 0) {
    return {a, amount, value};
}

// name labels a failing row; expected stays {} where the key must do nothing.
struct Row {
    const char* name;
    uint32_t key;
    KeyModifiers mods;
    PlayerCommand expected;
};

// Each row gives a key with its modifiers and the command it must produce. The arrows seek 5 s, 10
// s with Shift, 30 s with Ctrl, 60 s with Ctrl+Shift and 1 s with Alt; with Alt+Shift they step
// one frame. Digits 1..9 pick motion targets 0..8 and 0 picks 9, the same on the keypad, and Shift
// on a digit does nothing. Shift on a stepping letter reverses its direction. Ctrl is ignored on
// Up and Alt on I.
const Row kRows[] = {
    {"F1", vk::kF1, kNone, cmd(Command::QuickGuide)},
    {"Escape", vk::kEscape, kNone, cmd(Command::Escape)},
    {"Ctrl+O", 'O', kCtrl, cmd(Command::OpenDialog, 0, 0)},
    {"Ctrl+Shift+O", 'O', kCtrlShift, cmd(Command::OpenDialog, 0, 1)},
    {"Ctrl+Shift+S", 'S', kCtrlShift, cmd(Command::ToggleSpout)},
    {"Right", vk::kRight, kNone, cmd(Command::Seek, 5)},
    {"Left", vk::kLeft, kNone, cmd(Command::Seek, -5)},
    {"Shift+Right", vk::kRight, kShift, cmd(Command::Seek, 10)},
    {"Ctrl+Right", vk::kRight, kCtrl, cmd(Command::Seek, 30)},
    {"Ctrl+Shift+Left", vk::kLeft, kCtrlShift, cmd(Command::Seek, -60)},
    {"Alt+Right", vk::kRight, kAlt, cmd(Command::Seek, 1)},
    {"Alt+Shift+Right", vk::kRight, kAltShift, cmd(Command::FrameStep, 0, 1)},
    {"Alt+Shift+Left", vk::kLeft, kAltShift, cmd(Command::FrameStep, 0, -1)},
    {"Up", vk::kUp, kNone, cmd(Command::Volume, 0.05)},
    {"Shift+Down", vk::kDown, kShift, cmd(Command::Volume, -0.10)},
    {"Alt+Up", vk::kUp, kAlt, cmd(Command::Volume, 0.01)},
    {"Ctrl+Up ignores Ctrl", vk::kUp, kCtrl, cmd(Command::Volume, 0.05)},
    {"Ctrl+M", 'M', kCtrl, cmd(Command::ToggleMotionGuard)},
    {"Shift+0", '0', kShift, cmd(Command::ResetZoom)},
    {"+", vk::kOemPlus, kNone, cmd(Command::Zoom, 0.15)},
    {"Shift++", vk::kOemPlus, kShift, cmd(Command::Zoom, 0.15)},
    {"-", vk::kOemMinus, kNone, cmd(Command::Zoom, -0.15)},
    {"1 = Off", '1', kNone, cmd(Command::SetMotionTarget, 0, 0)},
    {"9 = 120", '9', kNone, cmd(Command::SetMotionTarget, 0, 8)},
    {"0 = DisplayMax", '0', kNone, cmd(Command::SetMotionTarget, 0, 9)},
    {"keypad 2", vk::kNumpad0 + 2, kNone, cmd(Command::SetMotionTarget, 0, 1)},
    {"keypad 0", vk::kNumpad0, kNone, cmd(Command::SetMotionTarget, 0, 9)},
    {"Shift+1 nothing", '1', kShift, {}},
    {"Shift+9 nothing", '9', kShift, {}},
    {"Q", 'Q', kNone, cmd(Command::StepMotionTarget, 0, 1)},
    {"Shift+Q", 'Q', kShift, cmd(Command::StepMotionTarget, 0, -1)},
    {"]", vk::kOem6, kNone, cmd(Command::StepMotionTarget, 0, 1)},
    {"Shift+[", vk::kOem4, kShift, cmd(Command::StepMotionTarget, 0, -1)},
    {"W", 'W', kNone, cmd(Command::StepClarity, 0, 1)},
    {"Shift+W", 'W', kShift, cmd(Command::StepClarity, 0, -1)},
    {"E", 'E', kNone, cmd(Command::StepColor, 0, 1)},
    {"Shift+E", 'E', kShift, cmd(Command::StepColor, 0, -1)},
    {"R", 'R', kNone, cmd(Command::ToggleFineTune)},
    {"L", 'L', kNone, cmd(Command::Repeat)},
    {"P", 'P', kNone, cmd(Command::TogglePlaylist)},
    {"Z", 'Z', kNone, cmd(Command::SetSpeed, 0, 2)},
    {"X", 'X', kNone, cmd(Command::StepSpeed, 0, -1)},
    {"C", 'C', kNone, cmd(Command::StepSpeed, 0, 1)},
    {"M", 'M', kNone, cmd(Command::Mute)},
    {"B", 'B', kNone, cmd(Command::VolumeBoost)},
    {"backslash", vk::kOem5, kNone, cmd(Command::ToggleCompare)},
    {"102nd key", vk::kOem102, kNone, cmd(Command::ToggleCompare)},
    {"S", 'S', kNone, cmd(Command::Screenshot)},
    {"F", 'F', kNone, cmd(Command::ToggleFullScreen)},
    {"F11", vk::kF11, kNone, cmd(Command::ToggleFullScreen)},
    {"Enter", vk::kReturn, kNone, cmd(Command::ToggleFullScreen)},
    {"Alt+Enter", vk::kReturn, kAlt, cmd(Command::ToggleFullScreen)},
    {"PageUp", vk::kPrior, kNone, cmd(Command::Previous)},
    {",", vk::kOemComma, kNone, cmd(Command::Previous)},
    {"PageDown", vk::kNext, kNone, cmd(Command::Next)},
    {".", vk::kOemPeriod, kNone, cmd(Command::Next)},
    {"V", 'V', kNone, cmd(Command::ToggleSubtitles)},
    {"Shift+V", 'V', kShift, cmd(Command::CycleSubtitleTrack)},
    {";", vk::kOem1, kNone, cmd(Command::ShiftSubtitleDelay, -0.1)},
    {"'", vk::kOem7, kNone, cmd(Command::ShiftSubtitleDelay, 0.1)},
    {"/", vk::kOem2, kNone, cmd(Command::ResetSubtitleDelay)},
    {"Alt+; nothing", vk::kOem1, kAlt, {}},
    {"Alt+/ nothing", vk::kOem2, kAlt, {}},
    {"I", 'I', kNone, cmd(Command::TogglePlaybackInfo)},
    {"Alt+I ignores Alt", 'I', kAlt, cmd(Command::TogglePlaybackInfo)},
    {"Space", vk::kSpace, kNone, cmd(Command::PlayPause)},
    // Every other Ctrl combination does nothing.
    {"Ctrl+L", 'L', kCtrl, {}},
    {"Ctrl+S", 'S', kCtrl, {}},
    {"Ctrl+5", '5', kCtrl, {}},
    {"Ctrl+Space", vk::kSpace, kCtrl, {}},
    {"Ctrl+Alt+O", 'O', KeyModifiers{true, false, true}, {}},
    {"Shift+S nothing", 'S', kShift, {}},
    {"unknown key", 'J', kNone, {}},
};

// The three fields are compared one by one so a failure names the field that differs; amounts use
// EXPECT_DOUBLE_EQ because they are fractions such as 0.05.
TEST(KeyShortcuts, TableOfKeys) {
    for (const Row& row : kRows) {
        const PlayerCommand got = shortcutForKey(row.key, row.mods);
        EXPECT_EQ(got.action, row.expected.action) << row.name;
        EXPECT_DOUBLE_EQ(got.amount, row.expected.amount) << row.name;
        EXPECT_EQ(got.value, row.expected.value) << row.name;
    }
}

// Menu items and buttons name the same commands as their keys.
TEST(PlayerCommands, MenuItemsAndButtonsNameTheirCommands) {
    struct MenuRow {
        int id;
        PlayerCommand expected;
    };
    // In these rows, 200..209 pick motion targets 0..9 and 210 gives nothing, 302 and 404 take
    // clarity 2 and color 4 from their last digit, and 803 passes its own id as the language
    // value. Items shared with keys are compared against shortcutForKey, so they must stay equal
    // to the keys even if the key table changes.
    const MenuRow menus[] = {
        {100, cmd(Command::OpenDialog, 0, 0)},
        {101, cmd(Command::OpenDialog, 0, 1)},
        {153, cmd(Command::Repeat)},
        {154, cmd(Command::CycleSpeed)},  // wraps, unlike C
        {200, cmd(Command::PickMotionTarget, 0, 0)},
        {209, cmd(Command::PickMotionTarget, 0, 9)},
        {302, cmd(Command::SetClarity, 0, 2)},
        {404, cmd(Command::SetColor, 0, 4)},
        {503, cmd(Command::ShiftSubtitleDelay, -0.1)},
        {600, shortcutForKey(vk::kOem5, kNone)},
        {601, shortcutForKey('I', kNone)},
        {602, shortcutForKey('M', kCtrl)},
        {603, shortcutForKey('R', kNone)},
        {606, shortcutForKey('F', kNone)},
        {803, cmd(Command::SetLanguage, 0, 803)},
        {900, shortcutForKey(vk::kF1, kNone)},
        {210, {}},
        {9999, {}},
    };
    // EXPECT_EQ compares whole PlayerCommand values here, so action, amount and value must all
    // match.
    for (const MenuRow& row : menus)
        EXPECT_EQ(commandForMenuItem(row.id), row.expected) << row.id;

    struct ButtonRow {
        ControlButton button;
        PlayerCommand expected;
    };
    // Buttons give the same command as their key where one exists; Speed and ColorBoost open
    // option popups 7 and 12 instead, and WebBrowser gives no command.
    const ButtonRow buttons[] = {
        {ControlButton::Previous, shortcutForKey(vk::kPrior, kNone)},
        {ControlButton::Back, shortcutForKey(vk::kLeft, kNone)},
        {ControlButton::PlayPause, shortcutForKey(vk::kSpace, kNone)},
        {ControlButton::Forward, shortcutForKey(vk::kRight, kNone)},
        {ControlButton::Mute, shortcutForKey('M', kNone)},
        {ControlButton::Repeat, shortcutForKey('L', kNone)},
        {ControlButton::Speed, cmd(Command::OptionPopup, 0, 7)},
        {ControlButton::ColorBoost, cmd(Command::OptionPopup, 0, 12)},
        {ControlButton::FineTune, shortcutForKey('R', kNone)},
        {ControlButton::Playlist, shortcutForKey('P', kNone)},
        {ControlButton::Compare, shortcutForKey(vk::kOem5, kNone)},
        {ControlButton::PlaybackInfo, shortcutForKey('I', kNone)},
        {ControlButton::Screenshot, shortcutForKey('S', kNone)},
        {ControlButton::FullScreen, shortcutForKey(vk::kF11, kNone)},
        {ControlButton::WebBrowser, {}},
    };
    // commandForButton takes an int, so the enum is cast, and the same cast labels a failing row.
    for (const ButtonRow& row : buttons)
        EXPECT_EQ(commandForButton(static_cast<int>(row.button)), row.expected)
            << static_cast<int>(row.button);
}

TEST(KeyShortcuts, EscapeCascadeInEveryState) {
    struct Case {
        EscapeState state;
        EscapeStep step;
    };
    // Each press of Escape does one thing, in priority order. When the first field is set, the
    // second decides: 2 to 4 cancel text input, 1 goes back to the queue and 0 closes the panel,
    // whatever the other flags say. Otherwise the first set flag among the last three wins: option
    // popup, then fine-tune, then full screen. With nothing set, Escape quits.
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
    // The third argument is the count of values, so results stay within 0..count-1 and a step past
    // either end wraps to the other.
    EXPECT_EQ(wrapStep(9, 1, 10), 0);   // Q from DisplayMax to Off
    EXPECT_EQ(wrapStep(0, -1, 10), 9);  // Shift+Q from Off to DisplayMax
    EXPECT_EQ(wrapStep(4, 1, 5), 0);
    EXPECT_EQ(wrapStep(0, -1, 5), 4);
    EXPECT_EQ(wrapStep(3, 1, 5), 4);
}

TEST(KeyShortcuts, ToastTexts) {
    // The toast shows the signed step in seconds, then the position as mm:ss, so 83.4 s reads
    // 01:23.
    EXPECT_EQ(seekToastText(10, 83.4), L"+10s (01:23)");
    EXPECT_EQ(seekToastText(-60, 0), L"-60s (00:00)");
    // In both cases the last percentage equals the first argument times the second: 1.0 × 2 gives
    // 200% and 0.85 × 1 gives 85%.
    EXPECT_EQ(volumeToastText(1.0f, 2), L"Normal (100%) 200%");
    EXPECT_EQ(volumeToastText(0.85f, 1), L"Normal (100%) 85%");
    EXPECT_EQ(onOffToastText(81, true), L"Playback Info (I): On");
    EXPECT_EQ(onOffToastText(81, false), L"Playback Info (I): Off");
    // A frame step's toast shows the position with hundredths, so 1.5 s reads 00:01.50.
    EXPECT_EQ(frameStepToastText(1, 1.5), L"+1 frames (00:01.50)");
    // Halves round away from zero, so -2.5 gives -3, not -2.
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
}

TEST(KeyShortcuts, FrameStepPositionStaysInTheMedia) {
    // With arguments position, direction, frame rate and duration: 50 fps steps 1/50, giving
    // 10.02. A rate below 24 is treated as 24, so 12 fps steps 1/24. The result is kept between 0
    // and the duration, but a duration of 0 sets no upper limit, giving 99.99 + 1/24.
    EXPECT_DOUBLE_EQ(frameStepPosition(10.0, 1, 50.0, 100.0), 10.02);
    EXPECT_DOUBLE_EQ(frameStepPosition(10.0, 1, 12.0, 100.0), 10.0 + 1.0 / 24.0);  // at least 24
    EXPECT_DOUBLE_EQ(frameStepPosition(0.01, -1, 24.0, 100.0), 0.0);
    EXPECT_DOUBLE_EQ(frameStepPosition(99.99, 1, 24.0, 100.0), 100.0);
    EXPECT_DOUBLE_EQ(frameStepPosition(99.99, 1, 24.0, 0.0), 99.99 + 1.0 / 24.0);
}

}  // namespace
