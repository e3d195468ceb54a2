/*
 * Draws the control-bar glyphs. The small pure helpers give the mute icon's arc geometry and count
 * and the volume-boost badge text. A local Pen offsets coordinates from a button's centre so each
 * glyph can be written in small relative numbers. drawButtonIcon picks the glyph by button index,
 * using brush slot 5 and slot 6 for the inner lines of the active subtitle glyph. drawGlobeGlyph
 * uses slot 1.
 */
#include "ui/control_icons.h"

#include <algorithm>
#include <cmath>

#include "ui/control_button.h"
#include "ui/idle_card.h"

using platform::ColorF;
using platform::PointF;
using platform::RectF;

namespace ui {

std::vector<PointF> soundArcPoints(float cx, float cy, float radius, float halfHeight,
                                   int segments) {
    // At least one segment, so the loop always yields at least the two end points.
    segments = std::max(segments, 1);
    // The chord sits 0.65 of the radius right of the centre, less half a DIP. For example, radius
    // 9 puts it at cx + 5.35.
    const float x = cx - 0.5f + 0.65f * radius;
    // Capping the half height at the radius keeps the square root real. The max with 0 covers
    // rounding.
    const float h = std::min(halfHeight, radius);
    // The chord is vertical; the small clockwise arc bulges right, so its
    // centre lies left of the chord.
    const float d = std::sqrt(std::max(radius * radius - h * h, 0.0f));
    const float centreX = x - d;
    // The arc runs from -atan(h/d) to +atan(h/d), at most a half circle when d is 0. For example,
    // radius 9 and half height 5.7 give d ≈ 6.97.
    const float start = std::atan2(-h, d);
    const float end = std::atan2(h, d);
    std::vector<PointF> points;
    // The arc has segments + 1 points.
    points.reserve(static_cast<size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        const float a = start + (end - start) * static_cast<float>(i) / segments;
        points.push_back({centreX + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    // Exact ends, whatever the rounding of the angles.
    points.front() = {x, cy - h};
    points.back() = {x, cy + h};
    return points;
}

int soundArcCount(bool muted, float volume) {
    // A volume at or below 0.001 counts as silent. Otherwise 0.75 and above gives 3 arcs, 0.35 and
    // above gives 2, and anything else gives 1. For example, 0.5 gives 2.
    if (muted || volume <= 0.001f)
        return 0;
    return volume >= 0.75f ? 3 : volume >= 0.35f ? 2 : 1;
}

const wchar_t* volumeBoostBadge(int boost) {
    // Only 3 and 2 get their own badges; every other value, 1 or out of range, gets the level-1
    // badge.
    return boost == 3 ? L"\u00D73" : boost == 2 ? L"\u00D72" : L"1\u00D7";
}

namespace {

// Holds references to the context and brush, so a Pen must not outlive the draw call that made it.
struct Pen {
    platform::DrawContext& context;
    const platform::SolidBrush& brush;
    float cx, cy;

    void line(float x0, float y0, float x1, float y1, float width) const {
        context.drawLine({cx + x0, cy + y0}, {cx + x1, cy + y1}, brush, width);
    }
    void box(float l, float t, float r, float b) const {
        context.fillRectangle({cx + l, cy + t, cx + r, cy + b}, brush);
    }
    void triangle(float x0, float y0, float x1, float y1, float x2, float y2) const {
        context.fillTriangle({cx + x0, cy + y0}, {cx + x1, cy + y1}, {cx + x2, cy + y2}, brush);
    }
    void ring(float x, float y, float r, float width) const {
        context.drawEllipse({cx + x, cy + y}, r, r, brush, width);
    }
    void dot(float x, float y, float r) const {
        context.fillEllipse({cx + x, cy + y}, r, r, brush);
    }
    void frame(float l, float t, float r, float b, float radius, float width) const {
        context.drawRoundedRectangle({cx + l, cy + t, cx + r, cy + b}, radius, radius, brush,
                                     width);
    }
    void fill(float l, float t, float r, float b, float radius) const {
        context.fillRoundedRectangle({cx + l, cy + t, cx + r, cy + b}, radius, radius, brush);
    }
};

}  // namespace

void drawButtonIcon(platform::DrawContext& context, const BrushProvider& brush,
                    const platform::TextFormat* badgeFormat, int button, const RectF& rect,
                    ColorF color, const IconState& state) {
    // Indexes outside 0..20 draw nothing.
    if (button < 0 || button > 20)
        return;
    // With no brush from slot 5, no glyph is drawn at all.
    platform::SolidBrush* b = brush(5, color);
    if (!b)
        return;
    const float cx = (rect.left + rect.right) / 2;
    const float cy = (rect.top + rect.bottom) / 2;
    // From here on, the coordinates passed to p are offsets from the rectangle's centre.
    const Pen p{context, *b, cx, cy};
    switch (static_cast<ControlButton>(button)) {
        case ControlButton::Previous:
            p.box(-6, -5, -4.2f, 5);
            p.triangle(-3.5f, 0, 5.5f, -5.2f, 5.5f, 5.2f);
            break;
        case ControlButton::Back:
            p.line(2.5f, -5.2f, -3, 0, 2);
            p.line(-3, 0, 2.5f, 5.2f, 2);
            break;
        case ControlButton::PlayPause:
            // Pause bars while playing, a play triangle otherwise.
            if (state.playing) {
                p.fill(-4.8f, -5.5f, -1.5f, 5.5f, 1);
                p.fill(1.5f, -5.5f, 4.8f, 5.5f, 1);
            } else {
                p.triangle(-4.2f, -5.8f, 5.8f, 0, -4.2f, 5.8f);
            }
            break;
        case ControlButton::Forward:
            p.line(-2.5f, -5.2f, 3, 0, 2);
            p.line(3, 0, -2.5f, 5.2f, 2);
            break;
        case ControlButton::Next:
            p.triangle(-5.5f, -5.2f, 3.5f, 0, -5.5f, 5.2f);
            p.box(4.2f, -5, 6, 5);
            break;
        case ControlButton::Mute: {
            p.box(-7, -2.4f, -4, 2.4f);
            // These two triangles together fill the speaker cone between the box and the tip.
            p.triangle(-4.5f, -2.4f, -0.2f, -5.4f, -0.2f, 5.4f);
            p.triangle(-4.5f, -2.4f, -4.5f, 2.4f, -0.2f, 5.4f);
            const int arcs = soundArcCount(state.muted, state.volume);
            // A cross replaces the arcs when none are shown, whether muted or at near-zero volume.
            if (arcs == 0) {
                p.line(2, -3, 6.6f, 3, 1.6f);
                p.line(6.6f, -3, 2, 3, 1.6f);
            }
            // Arc i uses radii[i] and halves[i], innermost first, so a count of 1 draws only the
            // smallest.
            const float radii[3] = {3.4f, 6.2f, 9};
            const float halves[3] = {2.2f, 4, 5.7f};
            for (int i = 0; i < arcs; ++i)
                context.drawPolyline(soundArcPoints(cx, cy, radii[i], halves[i]), *b, 1.4f);
            break;
        }
        case ControlButton::VolumeBoost: {
            // This glyph is placed from the rectangle's top-left rather than its centre, leaving
            // room for the badge to its right.
            const float ox = rect.left + 4, oy = rect.top + 5;
            context.fillTriangle({ox + 5.5f, oy + 1}, {ox + 1.2f, oy + 8.5f}, {ox + 5, oy + 8.5f},
                                 *b);
            context.fillTriangle({ox + 4, oy + 7.5f}, {ox + 8.2f, oy + 7.5f}, {ox + 3.2f, oy + 15},
                                 *b);
            if (badgeFormat)
                context.drawText(volumeBoostBadge(state.volumeBoost), *badgeFormat,
                                 {rect.left + 12, rect.top + 2, rect.right - 2, rect.bottom - 2},
                                 *b);
            break;
        }
        case ControlButton::Speed:
            p.ring(0, 1, 6.2f, 1.6f);
            p.line(0, 1.5f, 3.6f, -2.2f, 1.7f);
            p.dot(0, 1.5f, 1.4f);
            break;
        case ControlButton::Repeat:
            p.frame(-6.2f, -4.2f, 6.2f, 4.2f, 3, 1.5f);
            p.triangle(1.5f, -6.4f, 5.2f, -4.2f, 1.5f, -2);
            p.triangle(-1.5f, 2, -5.2f, 4.2f, -1.5f, 6.4f);
            // The "1" is drawn over the whole rectangle, and only when a badge format exists.
            if (state.repeatOne && badgeFormat)
                context.drawText(L"1", *badgeFormat, rect, *b);
            break;
        case ControlButton::Subtitles:
            if (state.subtitleActive) {
                p.fill(-6.5f, -4.8f, 6.5f, 4.2f, 2.5f);
                // The inner lines are cut out in a dark slot-6 colour that keeps the icon's alpha,
                // so they fade with it. Without that brush the box is drawn plain.
                if (platform::SolidBrush* inner = brush(6, {0.08f, 0.085f, 0.11f, color.a})) {
                    const Pen q{context, *inner, cx, cy};
                    q.line(-3.8f, -1.2f, 3.8f, -1.2f, 1.5f);
                    q.line(-3.8f, 1.6f, 1.8f, 1.6f, 1.5f);
                }
            } else {
                p.frame(-6.5f, -4.8f, 6.5f, 4.2f, 2.5f, 1);
                p.line(-3.8f, -1.2f, 3.8f, -1.2f, 1.4f);
                p.line(-3.8f, 1.6f, 1.8f, 1.6f, 1.4f);
            }
            break;
        case ControlButton::SmoothMotion:
            p.frame(-6.5f, -4.5f, 4.5f, 3.5f, 1.8f, 1.4f);
            p.frame(-4, -2.5f, 6.8f, 5.2f, 1.8f, 1.4f);
            break;
        case ControlButton::PictureClarity:
            p.line(-5.5f, 5.2f, 4.5f, -4.8f, 1.8f);
            p.line(4.5f, -6.8f, 4.5f, -2.8f, 1.4f);
            p.line(2.5f, -4.8f, 6.5f, -4.8f, 1.4f);
            p.dot(-3.5f, -3.8f, 1.2f);
            break;
        case ControlButton::ColorBoost:
            // Drawn directly because Pen::ring draws only circles.
            context.drawEllipse({cx, cy}, 6.2f, 5.4f, *b, 1.5f);
            p.dot(-2.5f, -1.8f, 1.2f);
            p.dot(1.8f, -2, 1.2f);
            p.dot(2.2f, 1.8f, 1.2f);
            break;
        case ControlButton::FineTune:
            for (int row = -1; row <= 1; ++row) {
                const float y = 4.2f * static_cast<float>(row);
                p.line(-6.2f, y, 6.2f, y, 1.4f);
                // The middle row's knob sits right and the outer rows' knobs sit left.
                p.dot(row == 0 ? 2.4f : -2.2f, y, 1.8f);
            }
            break;
        case ControlButton::AddToPlaylist:
            // Delegates to a shared glyph drawer at scale 0.62, which draws with its own brush.
            drawCircleGlyph(context, brush, rect, color, 0.62f);
            break;
        case ControlButton::Playlist:
            for (int row = -1; row <= 1; ++row) {
                const float y = 4.0f * static_cast<float>(row);
                p.dot(-5.5f, y, 1.2f);
                p.line(-2.5f, y, 6.2f, y, 1.5f);
            }
            break;
        case ControlButton::Compare:
            p.frame(-6.5f, -4.8f, 6.5f, 4.8f, 2, 1.5f);
            p.line(0, -4.8f, 0, 4.8f, 1.5f);
            break;
        case ControlButton::PlaybackInfo:
            p.ring(0, 0, 6.2f, 1.5f);
            p.dot(0, -2.8f, 1);
            p.line(0, -0.6f, 0, 3.6f, 1.6f);
            break;
        case ControlButton::Screenshot:
            p.frame(-6.5f, -3.8f, 6.5f, 4.8f, 2, 1.5f);
            p.line(-2.5f, -5.2f, 2.5f, -5.2f, 1.6f);
            p.ring(0, 0.5f, 2.3f, 1.4f);
            break;
        case ControlButton::WebBrowser:
            // The globe uses slot 1 itself, not the slot-5 brush fetched above.
            drawGlobeGlyph(context, brush, rect, color, 0.64f);
            break;
        case ControlButton::FullScreen:
            p.line(-5.2f, -5.2f, -1.5f, -5.2f, 1.5f);
            p.line(-5.2f, -5.2f, -5.2f, -1.5f, 1.5f);
            p.line(-5, -5, -1.2f, -1.2f, 1.4f);
            p.line(5.2f, 5.2f, 1.5f, 5.2f, 1.5f);
            p.line(5.2f, 5.2f, 5.2f, 1.5f, 1.5f);
            p.line(5, 5, 1.2f, 1.2f, 1.4f);
            break;
    }
}

void drawGlobeGlyph(platform::DrawContext& context, const BrushProvider& brush, const RectF& rect,
                    ColorF color, float s) {
    // Slot 1, so the colour passed in is requested from that slot.
    platform::SolidBrush* b = brush(1, color);
    if (!b)
        return;
    const float x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
    // Every size scales with s. For example, 0.64 gives a radius of 6.08 and an outline width of
    // about 1.06.
    const float r = 9.5f * s;
    context.drawEllipse({x, y}, r, r, *b, 1.65f * s);
    // The inner ellipse keeps the full height but only 0.48 of the width.
    context.drawEllipse({x, y}, 0.48f * r, r, *b, 1.4f * s);
    context.drawLine({x - r, y}, {x + r, y}, *b, 1.35f * s);
    // The two side lines sit 0.45 r above and below the centre and span 0.85 r to each side.
    context.drawLine({x - 0.85f * r, y - 0.45f * r}, {x + 0.85f * r, y - 0.45f * r}, *b, 1.2f * s);
    context.drawLine({x - 0.85f * r, y + 0.45f * r}, {x + 0.85f * r, y + 0.45f * r}, *b, 1.2f * s);
}

}  // namespace ui
