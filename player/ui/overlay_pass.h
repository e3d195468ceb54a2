#pragma once
// The order of everything drawn over the video, decided from the frame's
// state; the main window runs the steps it has. Geometry in DIPs.

#include <vector>

#include "platform/draw.h"

namespace ui {

// The control bar: at most 780 and at least 520 wide, centred, 86 high,
// ending 16 above the bottom edge.
platform::RectF controlBarRect(float width, float height);

struct OverlayInputs {
    bool hasMedia = false;
    bool subtitleOverlayShown = false;  // the overlay exists and is not hidden
    bool compareViewOn = false;
    bool showPlaybackInfo = false;
    bool controlsVisible = true;
    float controlsOpacity = 1.0f;
    bool seekHovering = false;
    bool seekDragging = false;
    bool optionPopupOpen = false;
    bool fineTuneVisible = false;
    bool playlistPanelVisible = false;
};

enum class OverlayStep {
    Subtitles,
    CompareLabels,
    PlaybackInfo,
    ControlBar,
    SeekPreview,
    OptionPopup,
    FineTunePanel,
    PlaylistPanel,
    Tooltip,
};

// The steps to draw this frame, in drawing order (the tooltip always last).
std::vector<OverlayStep> overlaySteps(const OverlayInputs& inputs);
// Top of the playback-information panel: below the compare labels when they
// were drawn (labelsBottom > 0), else 48.
float playbackInfoTop(float labelsBottom);

}  // namespace ui
