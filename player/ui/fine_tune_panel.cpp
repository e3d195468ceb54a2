/*
 * Lays out and paints the picture fine-tune panel above the control bar. drawFineTunePanel
 * measures the two switch labels, builds the layout with layoutFineTunePanel, then paints the
 * frame, title, upscaling switch, five slider rows with percent readouts and the per-video switch.
 * It returns that same layout so clicks are tested against what was drawn. Every colour goes
 * through brush slot 4, and a missing brush or text format just skips that piece.
 */
#include "ui/fine_tune_panel.h"

#include <algorithm>
#include <cmath>

#include "core/localization.h"

using platform::ColorF;
using platform::RectF;

namespace ui {

FineTuneLayout layoutFineTunePanel(float width, const RectF& bar, float switchTextWidth) {
    FineTuneLayout l;
    // The width is capped at 452 unless the switch text needs more (text plus 87), and floored at
    // 320 even in a narrower window. Example: window 1000 and text 300 give cap max(452, 387) =
    // 452 and width min(976, 452) = 452.
    const float maxWidth = std::max(452.0f, switchTextWidth + 55 + 32);
    const float panelWidth = std::min(std::max(width - 24, 320.0f), maxWidth);
    const float centre = (bar.left + bar.right) / 2;
    // Centred on the bar, then kept 12 DIPs inside both window edges; the inner max keeps
    // std::clamp's upper bound at least 12. Example: window 300 and panel 320 give bounds 12..12,
    // so the panel starts at 12.
    const float left =
        std::clamp(centre - panelWidth / 2, 12.0f, std::max(12.0f, width - panelWidth - 12));
    l.panel = {left, bar.top - 266, left + panelWidth, bar.top - 10};
    l.x0 = left + 16;
    l.x1 = l.panel.right - 16;
    const float top = l.panel.top;
    l.upscalingRow = {l.x0, top + 41, l.x1, top + 61};
    // Rows sit 29 DIPs apart from top + 69, so the fifth starts at top + 185; each track starts
    // 205 right of x0 and is 160 wide.
    for (int i = 0; i < 5; ++i) {
        const float y = top + 69 + 29.0f * static_cast<float>(i);
        l.rowTops[i] = y;
        const float tx = l.x0 + 205;
        l.sliders[i] = {tx, y + 1, tx + 160, y + 21};
    }
    l.perVideoRow = {l.x0, top + 216, l.x1, top + 236};
    return l;
}

// Clamping first makes out-of-range values read as the ends: 1.3 gives "100%" and -0.2 gives "0%".
std::wstring fineTunePercent(float value) {
    const float v = std::clamp(value, 0.0f, 1.0f);
    return std::to_wstring(std::lround(v * 100.0)) + L"%";
}

namespace {

// A 15-DIP square 2 DIPs below the row top: accent-filled with a two-stroke white tick when on,
// only a faint outline when off.
void drawSwitch(platform::DrawContext& context, const BrushProvider& brush, float x0, float y,
                bool on) {
    const RectF box{x0, y + 2, x0 + 15, y + 17};
    if (on) {
        if (auto* b = brush(4, {0.22f, 0.78f, 0.98f, 1}))
            context.fillRoundedRectangle(box, 3.5f, 3.5f, *b);
        if (auto* b = brush(4, {1, 1, 1, 1})) {
            context.drawLine({x0 + 3.2f, y + 9.8f}, {x0 + 6.4f, y + 13.2f}, *b, 1.8f);
            context.drawLine({x0 + 6.4f, y + 13.2f}, {x0 + 11.8f, y + 6.2f}, *b, 1.8f);
        }
    } else if (auto* b = brush(4, {1, 1, 1, 0.32f})) {
        context.drawRoundedRectangle(box, 3.5f, 3.5f, *b, 1.2f);
    }
}

}  // namespace

FineTuneLayout drawFineTunePanel(platform::DrawContext& context, const BrushProvider& brush,
                                 const FineTuneResources& res, const FineTuneValues& values,
                                 float width, const RectF& bar) {
    // Both labels are measured before layout because the wider one can widen the panel; without a
    // label format the width stays 0 and the cap stays 452.
    const std::wstring upscaling(localizedText(220));
    const std::wstring perVideo(localizedText(351));
    float switchWidth = 0;
    if (res.labelFormat)
        switchWidth = std::max(context.measureTextWidth(upscaling, *res.labelFormat),
                               context.measureTextWidth(perVideo, *res.labelFormat));
    const FineTuneLayout l = layoutFineTunePanel(width, bar, switchWidth);
    const RectF& p = l.panel;
    if (auto* b = brush(4, {0.085f, 0.09f, 0.11f, 0.94f}))
        context.fillRoundedRectangle(p, 14, 14, *b);
    if (auto* b = brush(4, {1, 1, 1, 0.14f}))
        context.drawRoundedRectangle(p, 14, 14, *b, 1);
    auto text = [&](const platform::TextFormat* f, std::wstring_view s, const RectF& r, ColorF c) {
        if (!f)
            return;
        if (auto* b = brush(4, c))
            context.drawText(s, *f, r, *b);
    };
    text(res.titleFormat, localizedText(218), {l.x0, p.top + 14, l.x1, p.top + 34}, {1, 1, 1, 1});

    const float uy = l.upscalingRow.top;
    drawSwitch(context, brush, l.x0, uy, values.upscaling);
    text(res.labelFormat, upscaling, {l.x0 + 23, uy, l.x1, uy + 20}, {0.92f, 0.92f, 0.94f, 1});

    // Text ids in display order; index i pairs with l.sliders[i] and values.values[i].
    const int labels[5] = {219, 216, 221, 217, 215};
    for (int i = 0; i < 5; ++i) {
        const float y = l.rowTops[i];
        text(res.labelFormat, localizedText(labels[i]), {l.x0, y, l.x0 + 195, y + 22},
             {0.90f, 0.90f, 0.92f, 1});
        const float tx = l.sliders[i].left;
        const float cy = y + 11;
        if (auto* b = brush(4, {1, 1, 1, 0.22f}))
            context.fillRoundedRectangle({tx, cy - 2, tx + 160, cy + 2}, 2, 2, *b);
        // The knob sits at the clamped fraction along the 160-DIP track (0.5 puts it 80 in); the
        // accent fill is skipped unless the knob is over half a DIP past the start, so 0 draws
        // only the knob.
        const float v = std::clamp(values.values[i], 0.0f, 1.0f);
        const float knobX = tx + 160 * v;
        if (knobX > tx + 0.5f) {
            if (auto* b = brush(4, {0.25f, 0.85f, 1.0f, 0.9f}))
                context.fillRoundedRectangle({tx, cy - 2, knobX, cy + 2}, 2, 2, *b);
        }
        if (auto* b = brush(4, {1, 1, 1, 1}))
            context.fillEllipse({knobX, cy}, 6, 6, *b);
        text(res.valueFormat, fineTunePercent(v), {tx + 170, y, tx + 215, y + 22}, {1, 1, 1, 1});
    }

    const float py = l.perVideoRow.top;
    drawSwitch(context, brush, l.x0, py, values.perVideo);
    text(res.labelFormat, perVideo, {l.x0 + 23, py, l.x1, py + 20},
         values.perVideo ? ColorF{0.25f, 0.85f, 1.0f, 1} : ColorF{0.70f, 0.70f, 0.74f, 1});
    return l;
}

}  // namespace ui
