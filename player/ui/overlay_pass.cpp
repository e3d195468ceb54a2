/*
 * Computes the control bar's rectangle, the order of the overlays drawn over the video, and where
 * the playback-information panel starts, each as a plain function of its inputs.
 */
#include "ui/overlay_pass.h"

#include <algorithm>

namespace ui {

platform::RectF controlBarRect(float width, float height) {
    const float w = std::max(width, 1.0f);
    // With width 1000 the bar is 780 wide at left 110. Below 520 the bar stays 520 and left goes
    // negative.
    const float barWidth = std::min(std::max(w - 20.0f, 520.0f), 780.0f);
    const float left = (w - barWidth) / 2;
    const float bottom = height - 16.0f;  // the raw height, not the clamped one
    return {left, bottom - 86.0f, left + barWidth, bottom};
}

std::vector<OverlayStep> overlaySteps(const OverlayInputs& in) {
    std::vector<OverlayStep> steps;
    if (in.hasMedia && in.subtitleOverlayShown)
        steps.push_back(OverlayStep::Subtitles);
    if (in.compareViewOn)
        steps.push_back(OverlayStep::CompareLabels);
    if (in.showPlaybackInfo)
        steps.push_back(OverlayStep::PlaybackInfo);
    // The bar is still drawn while it fades, as long as its opacity is above 0.01.
    if (in.controlsVisible || in.controlsOpacity > 0.01f) {
        steps.push_back(OverlayStep::ControlBar);
        // While the bar fades out, what hangs off it is gone at once.
        if (in.controlsVisible) {
            if (in.seekHovering || in.seekDragging)
                steps.push_back(OverlayStep::SeekPreview);
            if (in.optionPopupOpen)
                steps.push_back(OverlayStep::OptionPopup);
            if (in.fineTuneVisible)
                steps.push_back(OverlayStep::FineTunePanel);
            if (in.playlistPanelVisible)
                steps.push_back(OverlayStep::PlaylistPanel);
        }
    }
    // The tooltip is appended on every frame, so it is always the last step.
    steps.push_back(OverlayStep::Tooltip);
    return steps;
}

float playbackInfoTop(float labelsBottom) {
    return labelsBottom > 0 ? labelsBottom + 12.0f : 48.0f;
}

}  // namespace ui
