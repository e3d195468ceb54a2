/*
 * Answers pointer questions for the on-screen controls in DIPs. Each test grows a control's
 * rectangle by fixed margins, sometimes joins it with the grown bar, and checks the point. The
 * slider mappers turn an x into a value clamped to 0..1. pointerOverControls layers these tests in
 * priority order over one ControlsState snapshot.
 */
#include "app/hud_hit_test.h"

#include <algorithm>
#include <cmath>

#include "ui/hud_drawing.h"

using platform::RectF;

namespace hud {

RectF grow(const RectF& r, float h, float v) {
    return {r.left - h, r.top - v, r.right + h, r.bottom + v};
}

RectF unionBox(const RectF& a, const RectF& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool within(float x, float y, const RectF& rect, float h, float v) {
    return ui::pointInRect(x, y, grow(rect, h, v));
}

bool overBar(const RectF& bar, float x, float y) {
    return within(x, y, bar, 42, 28);
}
bool inPopupArea(const RectF& popup, const RectF& bar, float x, float y) {
    return ui::pointInRect(x, y, unionBox(grow(popup, 20, 16), grow(bar, 24, 16)));
}
bool inFineTuneArea(const RectF& panel, const RectF& bar, float x, float y) {
    return ui::pointInRect(x, y, unionBox(grow(bar, 42, 28), grow(panel, 32, 22)));
}
bool inPlaylistArea(const RectF& panel, const RectF& bar, float x, float y) {
    return ui::pointInRect(x, y, unionBox(grow(bar, 42, 28), grow(panel, 28, 22)));
}
bool entersPopup(const RectF& popup, float x, float y) {
    return within(x, y, popup, 4, 4);
}
// Leaving needs 18/14 DIPs out while entering needs 4, so a point between those margins counts as
// neither entering nor leaving.
bool leftPopup(const RectF& popup, const RectF& bar, float x, float y) {
    return !within(x, y, popup, 18, 14) && !within(x, y, bar, 18, 12);
}
bool entersPlaylistPanel(const RectF& panel, float x, float y) {
    return within(x, y, panel, 6, 6);
}
bool leftPlaylistPanel(const RectF& panel, const RectF& bar, float x, float y) {
    return !within(x, y, panel, 24, 20) && !within(x, y, bar, 24, 16);
}
bool onSeekBar(const RectF& seekBar, float x, float y) {
    return within(x, y, seekBar, 6, 2);
}
bool onVolumeSlider(const RectF& slider, float x, float y) {
    return within(x, y, slider, 4, 4);
}
bool onFineTuneSlider(const RectF& slider, float x, float y) {
    return within(x, y, slider, 6, 4);
}

double seekFraction(float x, const RectF& bar) {
    // The floor of 1 keeps a bar 22 DIPs wide or less from dividing by zero or a negative.
    // Example: a bar 100 wide has a 78 DIP track, and x = left + 50 gives (50 - 11) / 78 = 0.5.
    const double track = std::max(static_cast<double>(bar.right - bar.left) - 22.0, 1.0);
    const double f = (x - (bar.left + 11.0)) / track;
    // std::clamp passes NaN through because all its comparisons are false, so NaN is mapped to 0
    // first.
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
}

float seekMarkerX(double fraction, const RectF& bar) {
    const double track = std::max(static_cast<double>(bar.right - bar.left) - 22.0, 1.0);
    // The fraction is not clamped: 0 lands at left + 11, 1 at right - 11, and values outside 0..1
    // land beyond them.
    return static_cast<float>(bar.left + 11.0 + fraction * track);
}

float volumeAt(float x, const RectF& s) {
    // Example: a slider from 0 to 108 gives a 100 DIP range, and x = 54 gives (54 - 4) / 100 =
    // 0.5.
    const float v = (x - (s.left + 4)) / std::max((s.right - 4) - (s.left + 4), 1.0f);
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

float sliderValueAt(float x, const RectF& s) {
    const float v = (x - s.left) / std::max(s.right - s.left, 1.0f);
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

bool pointerOverControls(const ControlsState& s, float x, float y) {
    // A drag or an open dialog keeps the controls counted as hovered wherever the pointer is.
    if (s.dialogOpen || s.seekDragging || s.volumeDragging || s.draggedSlider >= 0)
        return true;
    // An open popup ends the test here: until the pointer has entered it, the popup counts as
    // hovered; after that, only the joined popup-and-bar area does.
    if (s.optionPopupOpen)
        return !s.optionPopupPointerEntered || inPopupArea(s.optionPopupRect, s.bar, x, y);
    if (overBar(s.bar, x, y))
        return true;
    if (s.fineTuneVisible && inFineTuneArea(s.fineTunePanelRect, s.bar, x, y))
        return true;
    // The playlist panel also counts as hovered while its text input is active.
    if (s.playlistPanelVisible)
        return !s.panelPointerEntered || s.panelTextInput ||
               inPlaylistArea(s.playlistPanelRect, s.bar, x, y);
    return false;
}

}  // namespace hud
