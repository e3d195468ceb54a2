#pragma once
// The 21 buttons of the control bar, numbered as the commands, menus and
// tooltips that share them; -1 means no button.

enum class ControlButton : int {
    Previous = 0,
    Back = 1,
    PlayPause = 2,
    Forward = 3,
    Next = 4,
    Mute = 5,
    VolumeBoost = 6,
    Speed = 7,
    Repeat = 8,
    Subtitles = 9,
    SmoothMotion = 10,
    PictureClarity = 11,
    ColorBoost = 12,
    FineTune = 13,
    AddToPlaylist = 14,
    Playlist = 15,
    Compare = 16,
    PlaybackInfo = 17,
    Screenshot = 18,
    WebBrowser = 19,
    FullScreen = 20,
};
inline constexpr int kControlButtonCount = 21;
