/*
 * Translates menu ids, control-bar button numbers and option-popup picks into PlayerCommand
 * values, each an action with an optional amount and value. Ranges of menu ids are decoded by
 * their offset before a switch handles single ids. Anything unrecognised yields a default
 * PlayerCommand whose action is None. act is the one builder all three functions share.
 */
#include "app/player_command.h"

namespace {

// Fields not passed stay 0, so a plain action carries no amount or value.
PlayerCommand act(Command action, double amount = 0, int value = 0) {
    return {action, amount, value};
}

}  // namespace

PlayerCommand commandForMenuItem(int id) {
    // The preset ranges pass the offset from the range's first id as value: id 203 gives
    // PickMotionTarget with value 3, and 402 gives SetColor with value 2.
    if (id >= 200 && id <= 209)
        return act(Command::PickMotionTarget, 0, id - 200);
    if (id >= 300 && id <= 304)
        return act(Command::SetClarity, 0, id - 300);
    if (id >= 400 && id <= 404)
        return act(Command::SetColor, 0, id - 400);
    // Language ids keep the raw id as value, so 801 arrives as 801 and not as an index into the
    // language list.
    if (id >= 800 && id <= 818)
        return act(Command::SetLanguage, 0, id);
    switch (id) {
        case 100:
            return act(Command::OpenDialog, 0, 0);
        case 101:
            return act(Command::OpenDialog, 0, 1);
        case 102:
            return act(Command::TogglePlaylist);
        case 103:
            return act(Command::Screenshot);
        case 104:
            return act(Command::ResetSettings);
        case 105:
            return act(Command::Quit);
        case 150:
            return act(Command::PlayPause);
        case 151:
            return act(Command::Previous);
        case 152:
            return act(Command::Next);
        case 153:
            return act(Command::Repeat);
        case 154:
            return act(Command::CycleSpeed);
        case 155:
            return act(Command::Mute);
        case 156:
            return act(Command::VolumeBoost);
        case 500:
            return act(Command::ToggleSubtitles);
        case 501:
            return act(Command::CycleSubtitleTrack);
        case 502:
            return act(Command::OpenSubtitleFile);
        // The amounts are seconds of subtitle delay: -0.1 for 503 and +0.1 for 504.
        case 503:
            return act(Command::ShiftSubtitleDelay, -0.1);
        case 504:
            return act(Command::ShiftSubtitleDelay, 0.1);
        case 505:
            return act(Command::ResetSubtitleDelay);
        case 506:
            return act(Command::CycleSubtitleSize);
        case 507:
            return act(Command::CycleSubtitleBackground);
        case 600:
            return act(Command::ToggleCompare);
        case 601:
            return act(Command::TogglePlaybackInfo);
        case 602:
            return act(Command::ToggleMotionGuard);
        case 603:
            return act(Command::ToggleFineTune);
        case 604:
            return act(Command::TogglePerMediaProfile);
        case 605:
            return act(Command::Minimize);
        case 606:
            return act(Command::ToggleFullScreen);
        case 900:
            return act(Command::QuickGuide);
        case 901:
            return act(Command::ExportDiagnostics);
        case 902:
            return act(Command::OpenSupportPage);
        case 903:
            return act(Command::About);
        // Any id not listed, separators included, returns action None with zero amount and value.
        default:
            return {};
    }
}

PlayerCommand commandForButton(int button) {
    // The int is cast without a range check. A number that matches no enumerator leaves the switch
    // and reaches the None result below, just like WebBrowser.
    switch (static_cast<ControlButton>(button)) {
        case ControlButton::Previous:
            return act(Command::Previous);
        case ControlButton::Back:
            // Back and Forward seek five seconds either way, given as signed seconds in amount.
            return act(Command::Seek, -5);
        case ControlButton::PlayPause:
            return act(Command::PlayPause);
        case ControlButton::Forward:
            return act(Command::Seek, 5);
        case ControlButton::Next:
            return act(Command::Next);
        case ControlButton::Mute:
            return act(Command::Mute);
        case ControlButton::VolumeBoost:
            return act(Command::VolumeBoost);
        case ControlButton::Speed:
        case ControlButton::Subtitles:
        case ControlButton::SmoothMotion:
        case ControlButton::PictureClarity:
        case ControlButton::ColorBoost:
            // The five popup buttons share one action and differ only by the raw button number
            // carried in value.
            return act(Command::OptionPopup, 0, button);
        case ControlButton::Repeat:
            return act(Command::Repeat);
        case ControlButton::FineTune:
            return act(Command::ToggleFineTune);
        case ControlButton::AddToPlaylist:
            return act(Command::AddToPlaylist);
        case ControlButton::Playlist:
            return act(Command::TogglePlaylist);
        case ControlButton::Compare:
            return act(Command::ToggleCompare);
        case ControlButton::PlaybackInfo:
            return act(Command::TogglePlaybackInfo);
        case ControlButton::Screenshot:
            return act(Command::Screenshot);
        case ControlButton::FullScreen:
            return act(Command::ToggleFullScreen);
        case ControlButton::WebBrowser:
            break;
    }
    return {};
}

PlayerCommand popupChoiceCommand(OptionPopupCategory category, int value) {
    switch (category) {
        case OptionPopupCategory::SmoothMotion:
            // Each pick's value passes through unchanged, so it must already be the enum's numeric
            // value or the speed index.
            return act(Command::PickMotionTarget, 0, value);
        case OptionPopupCategory::PictureClarity:
            return act(Command::SetClarity, 0, value);
        case OptionPopupCategory::ColorBoost:
            return act(Command::SetColor, 0, value);
        case OptionPopupCategory::PlaybackSpeed:
            return act(Command::SetSpeed, 0, value);
        // Any other category gives None.
        default:
            return {};
    }
}
