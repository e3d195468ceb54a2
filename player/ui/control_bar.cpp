/*
 * Lays out, hit-test publishes and draws the control bar. layoutControlBar computes every
 * rectangle from the bar rectangle and the measured time-text width. The per-button look functions
 * derive active, open and accent states from the frame's ControlBarState. drawControlBar ties
 * these together: it computes the played position, measures the time text, lays out the bar, then
 * draws the panel, the seek bar, the time text, the volume slider, the separators and each placed
 * button, fading every colour by state.alpha.
 */
#include "ui/control_bar.h"

#include <algorithm>
#include <cmath>

#include "core/text_utils.h"
#include "ui/control_button.h"
#include "ui/overlay_pass.h"

using platform::ColorF;
using platform::RectF;

namespace ui {

namespace {

// Only alpha changes, so a colour keeps its hue while the controls fade.
ColorF faded(ColorF c, float alpha) {
    c.a *= alpha;
    return c;
}

constexpr ColorF kCyan{0.25f, 0.85f, 1.0f, 1.0f};

}  // namespace

ControlBarLayout layoutControlBar(float width, float height, float timeTextWidth) {
    ControlBarLayout l;
    l.bar = controlBarRect(width, height);
    const float left = l.bar.left, right = l.bar.right, top = l.bar.top, bottom = l.bar.bottom;
    // Centres the 56-DIP icon vertically within the bar.
    const float iconTop = (top + bottom - 56) / 2;
    l.icon = {left + 12, iconTop, left + 68, iconTop + 56};
    // Both button rows start 80 DIPs from the bar's left edge, just past the icon.
    const float x0 = left + 80;

    const float y1 = top + 26;
    // The first row holds buttons 0..4 (Previous..Next), each 32 wide at a pitch of 34 and centred
    // on y1.
    for (int i = 0; i < 5; ++i) {
        const float bx = x0 + 34.0f * static_cast<float>(i);
        l.buttons[i] = {bx, y1 - 14, bx + 32, y1 + 14};
    }
    // The measured width is rounded up and padded by 8, with 98 as the minimum. For example, 120.3
    // becomes 129.
    const float timeWidth = std::max(std::ceil(timeTextWidth) + 8, 98.0f);
    l.timeBox = {right - 14 - timeWidth, y1 - 12, right - 14, y1 + 12};
    // The seek bar takes whatever lies between Next and the time box, 10 DIPs from each. Its width
    // is not checked here.
    l.seekBar = {l.buttons[4].right + 10, y1 - 18, l.timeBox.left - 10, y1 + 18};

    // Second-row centre line. drawControlBar repeats this offset for the volume slider, so the two
    // must stay in step.
    const float y2 = bottom - 24;
    auto place = [&](ControlButton b, float x, float w) {
        l.buttons[static_cast<int>(b)] = {x, y2 - 14, x + w, y2 + 14};
    };
    place(ControlButton::Mute, x0, 32);
    l.volumeSlider = {x0 + 35, y2 - 10, x0 + 101, y2 + 10};
    // These four buttons are 34 wide at a pitch of 37, starting just after the volume slider.
    const ControlButton volumeGroup[] = {ControlButton::VolumeBoost, ControlButton::Speed,
                                         ControlButton::Repeat, ControlButton::Subtitles};
    for (int i = 0; i < 4; ++i)
        place(volumeGroup[i], x0 + 104 + 37.0f * static_cast<float>(i), 34);
    float x = l.buttons[static_cast<int>(ControlButton::Subtitles)].right;
    // 372 is the summed width of the eleven buttons placed after this point (159 + 71 + 71 + 71).
    // The spare width beyond it is split into eight gaps, two per separator, with at least 4 each.
    // For example, 532 DIPs of room gives (532 - 372) / 8 = 20.
    l.gap = std::max(std::max((right - 14) - x - 372, 0.0f) / 8, 4.0f);
    int separator = 0;
    // Each call adds a gap, a 1-DIP separator and another gap. It must be called exactly four
    // times to match the separators array.
    auto separate = [&] {
        x += l.gap;
        l.separators[separator++] = {x, y2 - 8, x + 1, y2 + 8};
        x += 1 + l.gap;
    };
    separate();
    for (ControlButton b : {ControlButton::SmoothMotion, ControlButton::PictureClarity,
                            ControlButton::ColorBoost, ControlButton::FineTune}) {
        place(b, x, 36);
        x += 41;
    }
    x -= 5;  // the pitch's spacing follows only between buttons
    separate();
    for (ControlButton b : {ControlButton::AddToPlaylist, ControlButton::Playlist}) {
        place(b, x, 34);
        x += 37;
    }
    // The same trim for the pitch-37 groups: 37 - 34 = 3.
    x -= 3;
    separate();
    for (ControlButton b : {ControlButton::Compare, ControlButton::PlaybackInfo}) {
        place(b, x, 34);
        x += 37;
    }
    x -= 3;
    separate();
    // WebBrowser is never placed, so its rectangle stays all zero and drawControlBar skips it.
    place(ControlButton::Screenshot, x, 34);
    place(ControlButton::FullScreen, x + 37, 34);
    return l;
}

std::wstring controlBarTimeText(double position, double duration) {
    return formatTimecode(position, false) + L" / " + formatTimecode(duration, false);
}

PlayedPosition playedPosition(const ControlBarState& state) {
    PlayedPosition p;
    // Without media, both the time text and the seek bar show zero.
    const double position = state.hasMedia ? state.position : 0.0;
    const double duration = state.hasMedia ? state.duration : 0.0;
    p.position = position;
    // For example, 30 s of 120 s gives 0.25. A non-positive duration gives 0 rather than a
    // division.
    p.played = duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0;
    // While dragging, the drag fraction replaces the played fraction unclamped, and the shown time
    // follows it. For example, 0.5 of 120 s gives 60 s.
    if (state.seekDragging) {
        p.played = state.seekDragFraction;
        p.position = p.played * duration;
    }
    return p;
}

// Buttons not listed (Previous, Back, Forward, Next, AddToPlaylist, Screenshot, WebBrowser) and
// any unknown index keep the default look: inactive, closed, gold accent.
ButtonLook controlButtonLook(int button, const ControlBarState& s) {
    ButtonLook look;
    using C = ControlButton;
    using P = OptionPopupCategory;
    switch (static_cast<C>(button)) {
        case C::PlayPause:
            look = {s.playing, false, {1, 1, 1, 1}};
            break;
        case C::Mute:
            look = {s.muted, false, {1, 0.45f, 0.45f, 1}};
            break;
        case C::VolumeBoost:
            // Boost counts as active at any level other than 1, and level 3 gets its own orange
            // accent.
            look.active = s.volumeBoost != 1;
            look.accent =
                s.volumeBoost == 3 ? ColorF{1, 0.52f, 0.28f, 1} : ColorF{1, 0.84f, 0.32f, 1};
            break;
        case C::Speed:
            look = {s.speedChanged, s.popupCategory == P::PlaybackSpeed, {0.45f, 0.82f, 1, 1}};
            break;
        case C::Repeat:
            look = {s.repeatOn, false, {0.45f, 0.88f, 0.58f, 1}};
            break;
        case C::Subtitles:
            look = {s.subtitleActive, s.popupCategory == P::Subtitles, {0.35f, 0.88f, 1, 1}};
            break;
        case C::SmoothMotion:
            look = {s.motionOn, s.popupCategory == P::SmoothMotion, {1, 0.84f, 0.32f, 1}};
            break;
        case C::PictureClarity:
            look = {s.clarityOn, s.popupCategory == P::PictureClarity, {1, 0.84f, 0.32f, 1}};
            break;
        case C::ColorBoost:
            look = {s.colorOn, s.popupCategory == P::ColorBoost, {1, 0.84f, 0.32f, 1}};
            break;
        case C::FineTune:
            // FineTune has no separate active state: visible means both active and open.
            look = {s.fineTuneVisible, s.fineTuneVisible, {1, 1, 1, 1}};
            break;
        case C::Playlist:
            // The playlist button is lit when the panel is visible or the queue is non-empty, but
            // counts as open only when visible.
            look = {
                s.playlistVisible || s.queueHasItems, s.playlistVisible, {0.45f, 0.88f, 0.62f, 1}};
            break;
        case C::Compare:
            look = {s.compareOn, false, {1, 0.84f, 0.32f, 1}};
            break;
        case C::PlaybackInfo:
            look = {s.showPlaybackInfo, false, {0.45f, 0.82f, 1, 1}};
            break;
        case C::FullScreen:
            look = {s.fullScreen, false, {1, 1, 1, 1}};
            break;
        default:
            break;
    }
    return look;
}

ColorF buttonHighlightColor(int button, const ControlBarState& s) {
    const ButtonLook look = controlButtonLook(button, s);
    // A highlight is shown only on the hovered button or one whose popup is open. Active buttons
    // tint it with their accent at 0.22; others get white at 0.15.
    if (button != s.hoveredButton && !look.open)
        return {1, 1, 1, 0};
    if (look.active)
        return {look.accent.r, look.accent.g, look.accent.b, 0.22f};
    return {1, 1, 1, 0.15f};
}

ColorF buttonIconColor(int button, const ControlBarState& s) {
    const ButtonLook look = controlButtonLook(button, s);
    if (look.active)
        return {look.accent.r, look.accent.g, look.accent.b, 1};
    // Inactive icons are light grey, brightened to white under the pointer.
    const float g = button == s.hoveredButton ? 1.0f : 0.85f;
    return {g, g, g, 1};
}

void drawSeekBar(platform::DrawContext& context, const BrushProvider& brush, const RectF& rect,
                 double played, const ControlBarState& state, float& seekMarkerX) {
    // Every seek-bar colour uses brush slot 1 and the controls' opacity.
    const float a = state.alpha;
    auto fill = [&](const RectF& r, float radius, ColorF color) {
        if (platform::SolidBrush* b = brush(1, faded(color, a)))
            context.fillRoundedRectangle(r, radius, radius, *b);
    };
    auto dot = [&](float x, float y, float radius, ColorF color) {
        if (platform::SolidBrush* b = brush(1, faded(color, a)))
            context.fillEllipse({x, y}, radius, radius, *b);
    };
    // The track is inset 11 DIPs on each side so the dots fit, with a length of at least 1. For
    // example, a rect 400 wide gives 378.
    const float trackLen = std::max(rect.right - rect.left - 22, 1.0f);
    const float trackLeft = rect.left + 11;
    const float trackY = rect.bottom - 13;
    const float pinY = rect.top + 9;
    fill({rect.left + 11, trackY - 2, rect.right - 11, trackY + 2}, 2, {1, 1, 1, 0.24f});
    const float playedX = trackLeft + static_cast<float>(std::clamp(played, 0.0, 1.0)) * trackLen;
    // The played part is drawn only when it is longer than half a DIP.
    if (playedX > trackLeft + 0.5f)
        fill({trackLeft, trackY - 2, playedX, trackY + 2}, 2, {0.25f, 0.85f, 1.0f, 0.88f});
    dot(playedX, trackY, 4.75f, {1, 1, 1, 1});
    // The pin marker appears only while hovering or dragging, so seekMarkerX keeps its caller's
    // value otherwise.
    if (!state.seekHovering && !state.seekDragging)
        return;
    const double value =
        std::clamp(state.seekDragging ? state.seekDragFraction : state.seekHoverFraction, 0.0, 1.0);
    const float markerX = trackLeft + static_cast<float>(value) * trackLen;
    seekMarkerX = markerX;
    fill({markerX - 1, trackY - 4.25f, markerX + 1, trackY + 4.25f}, 1, {1, 1, 1, 1});
    // The stem from the pin to the track is drawn only when there is room between them.
    if (trackY - 2 > pinY + 5.5f) {
        if (platform::SolidBrush* b = brush(1, faded(kCyan, a)))
            context.drawLine({markerX, pinY + 5.5f}, {markerX, trackY - 2}, *b, 2.2f);
    }
    dot(markerX, pinY, 6.5f, kCyan);
    dot(markerX, pinY, 2.4f, {1, 1, 1, 1});
}

ControlBarLayout drawControlBar(platform::DrawContext& context, const BrushProvider& brush,
                                const ControlBarResources& resources, const ControlBarState& state,
                                float width, float height, float& seekMarkerX) {
    // Taking the position from playedPosition makes the time text follow a seek drag.
    const PlayedPosition pos = playedPosition(state);
    const double duration = state.hasMedia ? state.duration : 0.0;
    const std::wstring timeText = controlBarTimeText(pos.position, duration);
    // Without a time format the width is 0, and the layout falls back to its 98-DIP minimum.
    const float timeWidth =
        resources.timeFormat ? context.measureTextWidth(timeText, *resources.timeFormat) : 0.0f;
    const ControlBarLayout l = layoutControlBar(width, height, timeWidth);
    const float a = state.alpha;

    if (platform::SolidBrush* b = brush(0, faded({0.085f, 0.09f, 0.11f, 0.88f}, a)))
        context.fillRoundedRectangle(l.bar, 15, 15, *b);
    if (platform::SolidBrush* b = brush(0, faded({1, 1, 1, 0.14f}, a)))
        context.drawRoundedRectangle(l.bar, 15, 15, *b, 1);
    if (resources.appIcon)
        context.drawBitmap(*resources.appIcon, l.icon, a);

    drawSeekBar(context, brush, l.seekBar, pos.played, state, seekMarkerX);
    if (resources.timeFormat) {
        if (platform::SolidBrush* b = brush(0, faded({1, 1, 1, 1}, a)))
            context.drawText(timeText, *resources.timeFormat, l.timeBox, *b);
    }

    // Volume slider.
    const float y2 = l.bar.bottom - 24;
    // Muted shows an empty slider whatever the stored volume.
    const float level = state.muted ? 0.0f : std::clamp(state.volume, 0.0f, 1.0f);
    // The slider line is inset 4 DIPs on each side within its rectangle.
    const float sl = l.volumeSlider.left + 4, sr = l.volumeSlider.right - 4;
    if (platform::SolidBrush* b = brush(0, faded({1, 1, 1, 0.24f}, a)))
        context.fillRoundedRectangle({sl, y2 - 1.8f, sr, y2 + 1.8f}, 1.8f, 1.8f, *b);
    const float knobX = sl + (sr - sl) * level;
    // As on the seek bar, the filled part is drawn only when it is longer than half a DIP.
    if (knobX > sl + 0.5f) {
        if (platform::SolidBrush* b = brush(0, faded({0.28f, 0.84f, 0.98f, 0.9f}, a)))
            context.fillRoundedRectangle({sl, y2 - 1.8f, knobX, y2 + 1.8f}, 1.8f, 1.8f, *b);
    }
    if (platform::SolidBrush* b = brush(0, faded({1, 1, 1, 1}, a)))
        context.fillEllipse({knobX, y2}, 4.8f, 4.8f, *b);

    for (const RectF& s : l.separators) {
        if (platform::SolidBrush* b = brush(0, faded({1, 1, 1, 0.14f}, a)))
            context.fillRectangle(s, *b);
    }

    // Collects the state the icons need, such as the play/pause shape, arc count and badges.
    IconState icon;
    icon.playing = state.playing;
    icon.muted = state.muted;
    icon.volume = state.volume;
    icon.volumeBoost = state.volumeBoost;
    icon.repeatOne = state.repeatOne;
    icon.subtitleActive = state.subtitleActive;
    for (int i = 0; i < kBarButtonCount; ++i) {
        const RectF& r = l.buttons[i];
        // Skips rectangles that were never placed, which here means WebBrowser.
        if (!(r.left < r.right))
            continue;
        const ColorF highlight = buttonHighlightColor(i, state);
        // The highlight sits 1.5 DIPs inside the button, with a radius of 7.
        if (highlight.a > 0) {
            if (platform::SolidBrush* b = brush(0, faded(highlight, a)))
                context.fillRoundedRectangle(
                    {r.left + 1.5f, r.top + 1.5f, r.right - 1.5f, r.bottom - 1.5f}, 7, 7, *b);
        }
        // The icon colour is faded like everything else. drawButtonIcon draws with its own brush
        // slots.
        drawButtonIcon(context, brush, resources.badgeFormat, i, r,
                       faded(buttonIconColor(i, state), a), icon);
    }
    return l;
}

}  // namespace ui
