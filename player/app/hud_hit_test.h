#pragma once
// Hit tests of the on-screen controls: rectangles grown by margins, union
// boxes, positions on the seek bar and the sliders, and whether the pointer
// counts as over the controls. DIPs; every comparison includes its bounds.

#include "platform/draw.h"

namespace hud {

// `rect` grown by h DIPs left and right and v DIPs up and down.
platform::RectF grow(const platform::RectF& rect, float h, float v);
// From the smaller left/top edge to the larger right/bottom edge.
platform::RectF unionBox(const platform::RectF& a, const platform::RectF& b);
bool within(float x, float y, const platform::RectF& rect, float h, float v);

// Margins of the tests that are not a plain rectangle.
bool overBar(const platform::RectF& bar, float x, float y);  // h 42, v 28
bool inPopupArea(const platform::RectF& popup, const platform::RectF& bar, float x, float y);
bool inFineTuneArea(const platform::RectF& panel, const platform::RectF& bar, float x, float y);
bool inPlaylistArea(const platform::RectF& panel, const platform::RectF& bar, float x, float y);
bool entersPopup(const platform::RectF& popup, float x, float y);  // h 4, v 4
bool leftPopup(const platform::RectF& popup, const platform::RectF& bar, float x, float y);
bool entersPlaylistPanel(const platform::RectF& panel, float x, float y);  // h 6, v 6
bool leftPlaylistPanel(const platform::RectF& panel, const platform::RectF& bar, float x, float y);
bool onSeekBar(const platform::RectF& seekBar, float x, float y);        // h 6, v 2
bool onVolumeSlider(const platform::RectF& slider, float x, float y);    // h 4, v 4
bool onFineTuneSlider(const platform::RectF& slider, float x, float y);  // h 6, v 4

// Position 0..1 of x on the seek bar's usable track (11 DIPs in from each end).
double seekFraction(float x, const platform::RectF& seekBar);
float seekMarkerX(double fraction, const platform::RectF& seekBar);
// Volume 0..1 of x on the volume slider (4 DIPs in from each end).
float volumeAt(float x, const platform::RectF& slider);
// Value 0..1 of x on a fine-tune slider.
float sliderValueAt(float x, const platform::RectF& slider);

struct ControlsState {
    bool dialogOpen = false;
    bool seekDragging = false;
    bool volumeDragging = false;
    int draggedSlider = -1;
    platform::RectF bar;
    bool optionPopupOpen = false;
    bool optionPopupPointerEntered = false;
    platform::RectF optionPopupRect;
    bool fineTuneVisible = false;
    platform::RectF fineTunePanelRect;
    bool playlistPanelVisible = false;
    bool panelPointerEntered = false;
    bool panelTextInput = false;
    platform::RectF playlistPanelRect;
};
// True while a drag or dialog runs, or the point is over one of the controls
// (with the margins above); an opened popup or panel the pointer has not yet
// entered counts as under the pointer.
bool pointerOverControls(const ControlsState& state, float x, float y);

}  // namespace hud
