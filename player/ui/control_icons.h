#pragma once
// The control-bar buttons' vector icons, about 14 DIPs across, drawn from
// lines, circles, rounded rectangles and filled triangles in the colour the
// bar chooses. Geometry in DIPs, relative to the button's centre.

#include <vector>

#include "ui/hud_drawing.h"

namespace ui {

// The state a few icons change shape with.
struct IconState {
    bool playing = false;
    bool muted = false;
    float volume = 0.85f;
    int volumeBoost = 1;
    bool repeatOne = false;
    bool subtitleActive = false;
};

// Vertices of a speaker's sound arc: the clockwise small arc of `radius` from
// (x, cy - halfHeight) to (x, cy + halfHeight), x = cx - 0.5 + 0.65 * radius,
// as `segments` + 1 points.
std::vector<platform::PointF> soundArcPoints(float cx, float cy, float radius, float halfHeight,
                                             int segments = 12);
// How many sound arcs the speaker shows (0 shows the cross instead).
int soundArcCount(bool muted, float volume);
// "1×", "×2", "×3".
const wchar_t* volumeBoostBadge(int boost);

// Draws button `button`'s icon (slot 5; the subtitle icon's inner lines slot 6,
// the add-to-playlist glyph's badge slot 2); numbers outside 0..20 draw nothing.
void drawButtonIcon(platform::DrawContext& context, const BrushProvider& brush,
                    const platform::TextFormat* badgeFormat, int button,
                    const platform::RectF& rect, platform::ColorF color, const IconState& state);

// The globe glyph centred in `rect`, with slot 1.
void drawGlobeGlyph(platform::DrawContext& context, const BrushProvider& brush,
                    const platform::RectF& rect, platform::ColorF color, float scale);

}  // namespace ui
