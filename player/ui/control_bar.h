#pragma once
// The control bar at the bottom of the window: seek bar with the pin marker,
// time text, 21 buttons in two rows, the volume slider and the application
// icon. The layout is a pure function of the window size and the measured
// time text; drawing publishes the rectangles the pointer code hit-tests.
// Geometry in DIPs; every colour's alpha is multiplied by the controls' opacity.

#include <array>
#include <string>

#include "ui/control_icons.h"
#include "ui/hud_drawing.h"
#include "ui/popup_category.h"

namespace ui {

inline constexpr int kBarButtonCount = 21;

struct ControlBarLayout {
    platform::RectF bar;
    platform::RectF icon;  // 56 x 56, left + 12, vertically centred
    platform::RectF timeBox;
    platform::RectF seekBar;
    platform::RectF volumeSlider;
    std::array<platform::RectF, kBarButtonCount> buttons{};  // WebBrowser stays {0, 0, 0, 0}
    std::array<platform::RectF, 4> separators{};
    float gap = 4;
};

// `timeTextWidth`: the time text measured as one line in the time format.
ControlBarLayout layoutControlBar(float width, float height, float timeTextWidth);

// "00:12 / 01:30:00" of the position and the duration (whole seconds).
std::wstring controlBarTimeText(double position, double duration);

// Everything the bar's look depends on, gathered by the window each frame.
struct ControlBarState {
    float alpha = 1;  // the controls' current opacity
    int hoveredButton = -1;
    bool hasMedia = false;
    double position = 0, duration = 0;
    bool seekHovering = false, seekDragging = false;
    double seekHoverFraction = 0, seekDragFraction = 0;
    bool playing = false;
    bool muted = false;
    float volume = 0.85f;
    int volumeBoost = 1;
    bool speedChanged = false;  // speed index is not 1.0x
    bool repeatOn = false, repeatOne = false;
    bool subtitleActive = false;  // enabled with a valid track selected
    bool motionOn = false, clarityOn = false, colorOn = false;
    OptionPopupCategory popupCategory = OptionPopupCategory::None;
    bool fineTuneVisible = false;
    bool playlistVisible = false, queueHasItems = false;
    bool compareOn = false, showPlaybackInfo = false, fullScreen = false;
};

// Played fraction and shown position: the dragged ones during a seek drag.
struct PlayedPosition {
    double played = 0, position = 0;
};
PlayedPosition playedPosition(const ControlBarState& state);

struct ButtonLook {
    bool active = false;
    bool open = false;  // its popup or panel is open
    platform::ColorF accent{1, 0.84f, 0.32f, 1};
};
ButtonLook controlButtonLook(int button, const ControlBarState& state);
// Highlight (alpha 0 for none) and icon colour, before the opacity is applied.
platform::ColorF buttonHighlightColor(int button, const ControlBarState& state);
platform::ColorF buttonIconColor(int button, const ControlBarState& state);

struct ControlBarResources {
    const platform::TextFormat* timeFormat = nullptr;
    const platform::TextFormat* badgeFormat = nullptr;
    const platform::Bitmap* appIcon = nullptr;
};

// Lays out and draws the bar (slot 0 the panel, slot 1 the seek bar, slot 5
// the icons). Returns the layout; `seekMarkerX` is written only while the
// seek bar is hovered or dragged.
ControlBarLayout drawControlBar(platform::DrawContext& context, const BrushProvider& brush,
                                const ControlBarResources& resources, const ControlBarState& state,
                                float width, float height, float& seekMarkerX);

// The seek bar in `rect` with `played` 0..1 (slot 1).
void drawSeekBar(platform::DrawContext& context, const BrushProvider& brush,
                 const platform::RectF& rect, double played, const ControlBarState& state,
                 float& seekMarkerX);

}  // namespace ui
