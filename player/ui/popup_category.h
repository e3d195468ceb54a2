#pragma once
// Which option popup is open.

enum class OptionPopupCategory : int {
    None = 0,
    SmoothMotion = 1,
    PictureClarity = 2,
    ColorBoost = 3,
    PlaybackSpeed = 4,
    Subtitles = 5,
};
