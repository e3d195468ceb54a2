#pragma once
// The card shown while no video frame is drawn: icon, product name, version
// and the circular Open button; also the folder-with-plus glyph and the Open
// button's tooltip. Geometry in DIPs.

#include <string_view>

#include "ui/hud_drawing.h"

namespace ui {

struct IdleCardLayout {
    platform::RectF card, icon, title, version, openButton;
};
IdleCardLayout idleCardLayout(float width, float height);

struct IdleCardResources {
    const platform::TextFormat* titleFormat = nullptr;
    const platform::TextFormat* versionFormat = nullptr;
    const platform::Bitmap* icon = nullptr;  // a plain rounded square without it
};

// Draws the card with brush slot 0 (the glyph's badge uses slot 2) and stores
// the Open button's rectangle in `openButtonRect`.
void drawIdleCard(platform::DrawContext& context, const BrushProvider& brush,
                  const IdleCardResources& resources, std::wstring_view title,
                  std::wstring_view versionLine, bool openHovered, bool openPressed, float width,
                  float height, platform::RectF& openButtonRect);

// A folder with a plus badge, centred in `rect`, with slot 1 (badge slot 2).
void drawCircleGlyph(platform::DrawContext& context, const BrushProvider& brush,
                     const platform::RectF& rect, platform::ColorF color, float scale);

// The tooltip box: `text` centred on `anchorCentreX` (kept 8 DIPs inside the
// window), top edge at `top`, with slot 3.
void drawTooltipBox(platform::DrawContext& context, const BrushProvider& brush,
                    const platform::TextFormat* format, std::wstring_view text, float anchorCentreX,
                    float top, float width);
// The box for a text measured `textWidth` DIPs wide: 12 each side, at least 96.
float tooltipBoxWidth(float textWidth);

}  // namespace ui
