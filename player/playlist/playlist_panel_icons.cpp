// The playlist card's symbols: small vector drawings chosen by name, of a fixed
// size around the centre of the box they are given.

#include "playlist/playlist_panel_formats.h"
#include "playlist/playlist_panel_view.h"

using platform::ColorF;
using platform::PointF;
using platform::RectF;

// Builds every text format from one description helper; all use the same font family and vertical
// centring, and differ only in size, weight, horizontal alignment and wrapping.
PlaylistPanelView::Formats::Formats() {
    using TA = platform::TextAlignment;
    // A format either wraps or cuts overlong text with an ellipsis, never both. For example,
    // make(13, 700, Leading, false) gives a bold, single-line, left-aligned format that ends in an
    // ellipsis.
    auto make = [](float size, int weight, TA align, bool wrap) {
        platform::TextFormatDesc desc;
        desc.family = L"Segoe UI";
        desc.sizeDips = size;
        desc.weight = weight;
        desc.textAlignment = align;
        desc.paragraphAlignment = platform::ParagraphAlignment::Center;
        desc.wrap = wrap;
        desc.ellipsis = !wrap;
        return platform::TextFormat::create(desc);
    };
    title = make(13, 700, TA::Leading, false);
    button = make(11, 700, TA::Center, false);
    rowNumber = make(12.2f, 700, TA::Center, false);
    rowLabel = make(9.5f, 700, TA::Leading, false);
    rowTitle = make(12, 500, TA::Leading, false);
    rowTitleCurrent = make(12, 700, TA::Leading, false);
    // Only the empty-list text wraps, so a long message can run onto several centred lines.
    empty = make(11.5f, 500, TA::Center, true);
    prompt = make(11.5f, 500, TA::Leading, false);
    input = make(12.5f, 500, TA::Leading, false);
    // The text field scrolls its own text; it is never cut with an ellipsis.
    platform::TextFormatDesc inputDesc = input->desc();
    inputDesc.ellipsis = false;
    input = platform::TextFormat::create(inputDesc);
}

// Draws a named symbol centred in box at a fixed size that does not scale with box. A name not
// listed below draws nothing.
void PlaylistPanelView::drawIcon(platform::DrawContext& dc, std::string_view name, const RectF& box,
                                 ColorF color) {
    // Every coordinate below is an offset in DIPs from this centre point.
    const float x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    // Brush slot 13 holds the caller's colour for the whole drawing. The two fixed-colour brushes
    // below use slots 14 and 15, so they do not touch the brush that b refers to.
    const platform::SolidBrush& b = brush(13, color);
    auto line = [&](float x0, float y0, float x1, float y1, float w) {
        dc.drawLine(PointF{x0, y0}, PointF{x1, y1}, b, w);
    };
    auto round = [&](float l, float t, float r, float bt, float radius, float w) {
        dc.drawRoundedRectangle({l, t, r, bt}, radius, radius, b, w);
    };
    if (name == "list.bullet") {
        for (int k = -1; k <= 1; ++k) {
            const float yk = y + 3.8f * static_cast<float>(k);
            dc.fillEllipse({x - 5.2f, yk}, 1.1f, 1.1f, b);
            line(x - 2.4f, yk, x + 5.8f, yk, 1.5f);
        }
    } else if (name == "trash") {
        line(x - 5, y - 3.8f, x + 5, y - 3.8f, 1.4f);
        line(x - 2, y - 5.2f, x + 2, y - 5.2f, 1.4f);
        round(x - 3.8f, y - 3.2f, x + 3.8f, y + 5.2f, 1.2f, 1.3f);
        line(x - 1.3f, y - 1.2f, x - 1.3f, y + 3.2f, 1.1f);
        line(x + 1.3f, y - 1.2f, x + 1.3f, y + 3.2f, 1.1f);
    } else if (name == "xmark") {
        line(x - 4.2f, y - 4.2f, x + 4.2f, y + 4.2f, 1.7f);
        line(x + 4.2f, y - 4.2f, x - 4.2f, y + 4.2f, 1.7f);
    } else if (name == "checkmark") {
        line(x - 4.8f, y + 0.4f, x - 1.2f, y + 4, 1.9f);
        line(x - 1.2f, y + 4, x + 5.2f, y - 3.8f, 1.9f);
    } else if (name == "chevron.left") {
        line(x + 2.2f, y - 4.8f, x - 2.6f, y, 1.8f);
        line(x - 2.6f, y, x + 2.2f, y + 4.8f, 1.8f);
    } else if (name == "line.3.horizontal") {
        for (int k = -1; k <= 1; ++k) {
            const float yk = y + 3.4f * static_cast<float>(k);
            line(x - 5.2f, yk, x + 5.2f, yk, 1.4f);
        }
    } else if (name == "minus.circle.fill") {
        dc.fillEllipse({x, y}, 6.2f, 6.2f, b);
        // The minus is drawn in white over the filled disc, so it shows whatever colour the disc
        // has.
        dc.drawLine({x - 3.2f, y}, {x + 3.2f, y}, brush(14, {1, 1, 1, 1}), 1.7f);
    } else if (name == "film") {
        round(x - 4.8f, y - 3.8f, x + 4.8f, y + 3.8f, 1.2f, 1.2f);
        line(x - 4.8f, y, x + 4.8f, y, 1);
    } else if (name == "globe") {
        dc.drawEllipse({x, y}, 4.8f, 4.8f, b, 1.2f);
        dc.drawEllipse({x, y}, 2.3f, 4.8f, b, 1);
        line(x - 4.8f, y, x + 4.8f, y, 1);
    } else if (name == "folder.badge.plus") {
        round(x - 6.8f, y - 3.2f, x + 5.2f, y + 4.8f, 1.5f, 1.4f);
        // The small filled tab sits on the folder's top-left edge, between y - 5.2 and y - 3.
        dc.fillRoundedRectangle({x - 6.8f, y - 5.2f, x - 1.5f, y - 3}, 1, 1, b);
        const float bx = x + 4.8f, by = y + 3.4f;
        // A dark disc first covers the folder corner under the badge, so the plus badge's ring and
        // cross stand clear of the folder outline.
        dc.fillEllipse({bx, by}, 4, 4, brush(15, {0.08f, 0.085f, 0.105f, 1}));
        dc.drawEllipse({bx, by}, 3.6f, 3.6f, b, 1.2f);
        line(bx - 1.8f, by, bx + 1.8f, by, 1.3f);
        line(bx, by - 1.8f, bx, by + 1.8f, 1.3f);
    } else if (name == "link.badge.plus") {
        round(x - 6.8f, y - 2.8f, x - 0.5f, y + 2.2f, 2.4f, 1.4f);
        round(x - 2.2f, y - 2.8f, x + 4.2f, y + 2.2f, 2.4f, 1.4f);
        // The plus is centred at (x + 5, y + 3.6), below and right of the two linked rounded
        // shapes.
        line(x + 5 - 2.2f, y + 3.6f, x + 5 + 2.2f, y + 3.6f, 1.4f);
        line(x + 5, y + 3.6f - 2.2f, x + 5, y + 3.6f + 2.2f, 1.4f);
    } else if (name == "square.and.arrow.down") {
        round(x - 5.5f, y - 1.5f, x + 5.5f, y + 5.8f, 1.6f, 1.4f);
        line(x, y - 6.2f, x, y + 2.2f, 1.5f);
        line(x - 2.8f, y - 0.4f, x, y + 2.4f, 1.5f);
        line(x + 2.8f, y - 0.4f, x, y + 2.4f, 1.5f);
    } else if (name == "square.and.arrow.up") {
        round(x - 5.5f, y - 1.2f, x + 5.5f, y + 5.8f, 1.6f, 1.4f);
        line(x, y + 2.5f, x, y - 6, 1.5f);
        line(x - 2.8f, y - 3.2f, x, y - 6, 1.5f);
        line(x + 2.8f, y - 3.2f, x, y - 6, 1.5f);
    } else if (name == "pencil") {
        line(x - 4.2f, y + 4.2f, x + 3.8f, y - 3.8f, 1.8f);
        dc.fillEllipse({x - 4.5f, y + 4.5f}, 1, 1, b);
    } else if (name == "doc.on.doc") {
        round(x - 4.8f, y - 4.8f, x + 2.2f, y + 2.8f, 1.2f, 1.2f);
        round(x - 2.2f, y - 2.2f, x + 4.8f, y + 5.2f, 1.2f, 1.2f);
    }
}
