/*
 * Draws the idle card and its pieces. idleCardLayout places every rectangle around a centre 16
 * DIPs above the window's middle. drawIdleCard paints the card, the icon or a fallback square,
 * title and version line, then the Open button, whose rectangle it hands back for hit tests.
 * drawCircleGlyph draws the folder-with-plus glyph in that button. tooltipBoxWidth and
 * drawTooltipBox size a measured tooltip and keep it inside the window.
 */
#include "ui/idle_card.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace ui {

// Example: an 800 x 600 window gives centre (400, 284), a card from (250, 166) to (550, 402), and
// an Open button from (376, 340) to (424, 384).
IdleCardLayout idleCardLayout(float width, float height) {
    const float cx = width / 2;
    const float cy = height / 2 - 16;
    IdleCardLayout l;
    l.card = {cx - 150, cy - 118, cx + 150, cy + 118};
    l.icon = {cx - 38, cy - 100, cx + 38, cy - 24};
    l.title = {cx - 138, cy - 14, cx + 138, cy + 14};
    l.version = {cx - 138, cy + 18, cx + 138, cy + 34};
    l.openButton = {cx - 24, cy + 56, cx + 24, cy + 100};
    return l;
}

void drawIdleCard(platform::DrawContext& context, const BrushProvider& brush,
                  const IdleCardResources& resources, std::wstring_view title,
                  std::wstring_view versionLine, bool openHovered, bool openPressed, float width,
                  float height, platform::RectF& openButtonRect) {
    const IdleCardLayout l = idleCardLayout(width, height);
    if (auto* b = brush(0, {0.085f, 0.088f, 0.105f, 0.88f})) {
        context.fillRoundedRectangle(l.card, 22, 22, *b);
    }
    if (auto* b = brush(0, {1, 1, 1, 0.14f}))
        context.drawRoundedRectangle(l.card, 22, 22, *b, 1);
    if (resources.icon) {
        context.drawBitmap(*resources.icon, l.icon, 1.0f);
    } else if (auto* b = brush(0, {0.18f, 0.55f, 0.95f, 1.0f})) {
        context.fillRoundedRectangle(l.icon, 16, 16, *b);
    }
    if (resources.titleFormat) {
        if (auto* b = brush(0, {1, 1, 1, 1}))
            context.drawText(title, *resources.titleFormat, l.title, *b);
    }
    if (resources.versionFormat) {
        if (auto* b = brush(0, {0.58f, 0.58f, 0.58f, 1.0f})) {
            context.drawText(versionLine, *resources.versionFormat, l.version, *b);
        }
    }
    // Stored before the button is painted, so the hit rectangle is set even when a brush is
    // missing.
    openButtonRect = l.openButton;
    // Pressed takes precedence over hovered.
    const float alpha = openPressed ? 0.22f : openHovered ? 0.16f : 0.08f;
    if (auto* b = brush(0, {1, 1, 1, alpha}))
        context.fillRoundedRectangle(l.openButton, 11, 11, *b);
    const float g = openHovered ? 1.0f : 0.88f;
    drawCircleGlyph(context, brush, l.openButton, {g, g, g, 1}, 1.0f);
}

void drawCircleGlyph(platform::DrawContext& context, const BrushProvider& brush,
                     const platform::RectF& rect, platform::ColorF color, float s) {
    const float x = (rect.left + rect.right) / 2;
    const float y = (rect.top + rect.bottom) / 2;
    if (auto* b = brush(1, color)) {
        context.drawRoundedRectangle({x - 10.5f * s, y - 5 * s, x + 8.5f * s, y + 7.5f * s},
                                     2.2f * s, 2.2f * s, *b, 1.7f * s);
        context.fillRoundedRectangle({x - 10.5f * s, y - 8 * s, x - 2.5f * s, y - 4.5f * s},
                                     1.5f * s, 1.5f * s, *b);
    }
    const float bx = x + 7.5f * s, by = y + 5 * s;
    // The dark badge disc (slot 2, with the caller's alpha) is filled after the folder outline and
    // before the ring and plus. It hides the outline under the badge, so the order matters.
    if (auto* b = brush(2, {0.12f, 0.12f, 0.15f, color.a})) {
        context.fillEllipse({bx, by}, 5.8f * s, 5.8f * s, *b);
    }
    if (auto* b = brush(1, color)) {
        context.drawEllipse({bx, by}, 5.2f * s, 5.2f * s, *b, 1.5f * s);
        context.drawLine({bx - 2.6f * s, by}, {bx + 2.6f * s, by}, *b, 1.6f * s);
        context.drawLine({bx, by - 2.6f * s}, {bx, by + 2.6f * s}, *b, 1.6f * s);
    }
}

// Examples: text 40.2 wide gives ceil 41 + 24 = 65, raised to 96; text 150 wide gives 174.
float tooltipBoxWidth(float textWidth) {
    return std::max(std::ceil(textWidth) + 24.0f, 96.0f);
}

void drawTooltipBox(platform::DrawContext& context, const BrushProvider& brush,
                    const platform::TextFormat* format, std::wstring_view text, float anchorCentreX,
                    float top, float width) {
    if (text.empty() || !format)
        return;
    // Measured, so wide scripts (CJK) keep inside the box.
    const float w = tooltipBoxWidth(context.measureTextWidth(text, *format));
    // a and b are the lowest and highest centres that keep the box 8 DIPs inside. Example: window
    // 800 and box 96 give 56..744, so an anchor at 20 moves to 56 and one at 790 to 744. If b < a,
    // an anchor above b takes b and any other takes a.
    const float a = w / 2 + 8;
    const float b = width - w / 2 - 8;
    const float x = anchorCentreX > b ? b : std::max(a, anchorCentreX);
    const platform::RectF box{x - w / 2, top, x + w / 2, top + 24};
    if (auto* br = brush(3, {0.10f, 0.105f, 0.13f, 0.95f}))
        context.fillRoundedRectangle(box, 6, 6, *br);
    if (auto* br = brush(3, {1, 1, 1, 0.18f}))
        context.drawRoundedRectangle(box, 6, 6, *br, 1);
    if (auto* br = brush(3, {0.94f, 0.94f, 0.96f, 1.0f}))
        context.drawText(text, *format, box, *br);
}

}  // namespace ui
