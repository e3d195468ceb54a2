/*
 * Checks the text controlButtonTooltip builds for each control button from a TooltipState, and
 * that the texts follow the interface language. Every case starts from one shared base state and
 * applies its own small lambda. Expectations therefore depend only on that case's change. Unknown
 * indices and the idle open tooltip are checked alongside.
 */
#include <gtest/gtest.h>

#include "core/localization.h"
#include "ui/control_button.h"
#include "ui/tooltip.h"
#include "ui_test_environment.h"

namespace {

int idx(ControlButton b) {
    return static_cast<int>(b);
}

TEST(Tooltip, TextByButtonAndState) {
    ui::TooltipState s;
    // Volume and boost combine in the Mute text: 0.85 × 2 shows as "Volume 170%". The Volume Boost
    // text shows the factor as 2× and 200%.
    s.volume = 0.85f;
    s.volumeBoost = 2;
    struct Case {
        ControlButton button;
        void (*change)(ui::TooltipState&);
        const wchar_t* text;
    };
    // Each lambda mutates a copy of s, so a field set in one case, such as playing, never reaches
    // the next case.
    const Case cases[] = {
        {ControlButton::PlayPause, [](ui::TooltipState&) {}, L"Play (Space)"},
        {ControlButton::PlayPause, [](ui::TooltipState& t) { t.playing = true; }, L"Pause (Space)"},
        {ControlButton::Mute, [](ui::TooltipState&) {}, L"Mute (M) \u00B7 Volume 170%"},
        {ControlButton::Mute, [](ui::TooltipState& t) { t.muted = true; }, L"Unmute (M)"},
        {ControlButton::VolumeBoost, [](ui::TooltipState&) {},
         L"Volume Boost: 2\u00D7 Boost (200%) (B)"},
        {ControlButton::Subtitles, [](ui::TooltipState&) {},
         L"Subtitles (V: On/Off / Shift+V: Track)"},
        {ControlButton::Subtitles,
         [](ui::TooltipState& t) {
             t.subtitleTrackLabels = {L"English", L"Korean"};
             t.subtitleIndex = 0;
             t.subtitleDelay = 1.5;
         },
         L"Subtitles: English \u00B7 +1.5s (V / Shift+V)"},
        {ControlButton::Subtitles,
         [](ui::TooltipState& t) {
             t.subtitleTrackLabels = {L"English"};
             t.subtitleIndex = 0;
             // A delay this small is left out of the text, while 1.5 seconds appears as "+1.5s".
             t.subtitleDelay = 0.004;
         },
         L"Subtitles: English (V / Shift+V)"},
        {ControlButton::Subtitles,
         [](ui::TooltipState& t) {
             t.subtitleTrackLabels = {L"English", L"Korean"};
             // With subtitles off, the text shows the track count instead of the selected track's
             // label.
             t.subtitleEnabled = false;
             t.subtitleIndex = 0;
         },
         L"Subtitles: Off (V \u00B7 2 tracks)"},
        {ControlButton::Compare, [](ui::TooltipState&) {}, L"Before / After Compare (\\)"},
        {ControlButton::Playlist, [](ui::TooltipState& t) { t.queueCount = 3; },
         L"Show / Hide Playlist (3)"},
        {ControlButton::FullScreen, [](ui::TooltipState& t) { t.fullScreen = true; },
         L"Exit Full Screen (F / Enter)"},
    };
    for (const Case& c : cases) {
        // This is a per-case copy of the base state, which stays untouched between cases.
        ui::TooltipState state = s;
        c.change(state);
        EXPECT_EQ(ui::controlButtonTooltip(idx(c.button), state), c.text) << idx(c.button);
    }
    // Out-of-range indices on either side give an empty string rather than another button's text.
    EXPECT_EQ(ui::controlButtonTooltip(21, s), L"");
    EXPECT_EQ(ui::controlButtonTooltip(-1, s), L"");
    EXPECT_EQ(ui::idleOpenTooltip(), L"Open Video (Ctrl+O)");
}

TEST(Tooltip, FollowsTheInterfaceLanguage) {
    ui::TooltipState s;
    const std::wstring english = ui::controlButtonTooltip(idx(ControlButton::Screenshot), s);
    const std::wstring englishOpen = ui::idleOpenTooltip();
    // The scope restores the previous language when the test ends, so later tests still see
    // English.
    ui_test::LanguageScope japanese(UiLanguage::Japanese);
    EXPECT_EQ(ui::controlButtonTooltip(idx(ControlButton::Screenshot), s),
              localizedTextIn(UiLanguage::Japanese, 261));
    EXPECT_NE(ui::controlButtonTooltip(idx(ControlButton::Screenshot), s), english);
    const std::wstring open = ui::idleOpenTooltip();
    EXPECT_NE(open, englishOpen);
    // The shortcut suffix stays literal in every language, and the translated text must not end
    // with an ellipsis.
    EXPECT_EQ(open.substr(open.size() - 8), L"(Ctrl+O)");
    EXPECT_EQ(open.find(L'\u2026'), std::wstring::npos);
}

}  // namespace
