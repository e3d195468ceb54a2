/*
 * Computes and draws the card above the seek bar. `seekPreviewAspect` picks a width-to-height
 * ratio, `layoutSeekPreview` sizes the card from that ratio and centres it on the marker while
 * keeping it inside the bar, and `drawSeekPreview` runs both steps each time it is called. The
 * thumbnail source is asked for a frame only once it reports ready; until then the card is a small
 * timecode-only pill. When the source returns no frame yet, the image area is still reserved and
 * filled with a dark placeholder.
 */
#include "ui/seek_preview_card.h"

#include <algorithm>
#include <cmath>

#include "core/text_utils.h"

using platform::RectF;

namespace ui {

float seekPreviewAspect(int bitmapWidth, int bitmapHeight, int displayWidth, int displayHeight,
                        int videoWidth, int videoHeight) {
    float ratio = 16.0f / 9.0f;
    // Both sides must exceed 1, so an empty or 1 x 1 bitmap is ignored. Otherwise each side falls
    // back on its own to the video size; for example, display 0 x 0 with video 1920 x 1080 gives
    // 1.78.
    if (bitmapWidth > 1 && bitmapHeight > 1) {
        ratio = static_cast<float>(bitmapWidth) / static_cast<float>(bitmapHeight);
    } else {
        const int w = displayWidth > 0 ? displayWidth : videoWidth;
        const int h = displayHeight > 0 ? displayHeight : videoHeight;
        if (w > 0 && h > 0)
            ratio = static_cast<float>(w) / static_cast<float>(h);
    }
    // Extreme ratios are limited, so a 4:1 source is laid out as 3.5.
    return std::clamp(ratio, 0.35f, 3.5f);
}

SeekPreviewLayout layoutSeekPreview(bool preview, float aspect, float markerX, const RectF& bar) {
    SeekPreviewLayout l;
    float halfWidth = 38, cardHeight = 30;
    if (preview) {
        // Wide ratios (5:3 and above) fix the width at 210; narrower ones fix the height at 126.
        // For example, 16:9 gives 210 x 118, 3.5 gives 210 x 60, and 0.35 gives a height of 44 and
        // a width raised to the 56 minimum.
        if (aspect >= 5.0f / 3.0f) {
            l.thumbWidth = 210;
            l.thumbHeight = std::max(std::round(210 / aspect), 44.0f);
        } else {
            l.thumbHeight = 126;
            l.thumbWidth = std::max(std::round(aspect * 126), 56.0f);
        }
        // The 7 DIPs per side frame the image. The extra 32 of height holds a 7 DIP top margin and
        // the label strip below the image.
        halfWidth = l.thumbWidth / 2 + 7;
        cardHeight = l.thumbHeight + 32;
    }
    // If the bar is narrower than the card, `lo` exceeds `hi` and `x` becomes `lo`, so the card
    // starts at the bar's left edge.
    const float lo = bar.left + halfWidth, hi = bar.right - halfWidth;
    const float x = std::max(lo, std::min(markerX, hi));
    // The card's bottom sits 12 DIPs above the bar.
    l.card = {x - halfWidth, bar.top - 12 - cardHeight, x + halfWidth, bar.top - 12};
    if (preview) {
        l.image = {l.card.left + 7, l.card.top + 7, l.card.right - 7,
                   l.card.top + 7 + l.thumbHeight};
        l.label = {l.card.left + 4, l.image.bottom + 3, l.card.right - 4, l.card.bottom - 3};
    } else {
        l.label = l.card;
    }
    return l;
}

void drawSeekPreview(platform::DrawContext& context, const BrushProvider& brush,
                     const platform::TextFormat* labelFormat, SeekThumbnailSource* thumbnails,
                     const SeekPreviewInputs& in, const RectF& bar) {
    if (!labelFormat || !(in.duration > 0))
        return;
    // A fraction outside 0..1 is held to the media's ends.
    const double t = std::clamp(in.duration * in.fraction, 0.0, in.duration);
    const std::wstring label = formatTimecode(t, false);
    const bool preview = thumbnails && thumbnails->ready();
    // A null result means the time was only queued. The placeholder is drawn instead, and the
    // aspect then comes from the display or video size.
    const platform::Bitmap* bitmap = preview ? thumbnails->thumbnail(t, in.dragging) : nullptr;
    const float aspect =
        seekPreviewAspect(bitmap ? bitmap->width() : 0, bitmap ? bitmap->height() : 0,
                          in.displayWidth, in.displayHeight, in.videoWidth, in.videoHeight);
    const SeekPreviewLayout l = layoutSeekPreview(preview, aspect, in.markerX, bar);
    if (auto* b = brush(2, {0.08f, 0.085f, 0.105f, 0.94f}))
        context.fillRoundedRectangle(l.card, 10, 10, *b);
    if (auto* b = brush(2, {0.25f, 0.85f, 1.0f, 0.45f}))
        context.drawRoundedRectangle(l.card, 10, 10, *b, 1);
    if (preview) {
        if (auto* b = brush(2, {0.05f, 0.05f, 0.06f, 1}))
            context.fillRoundedRectangle(l.image, 6, 6, *b);
        if (bitmap)
            context.drawBitmap(*bitmap, l.image, 1.0f);
    }
    if (auto* b = brush(2, {0.35f, 0.90f, 1.0f, 1}))
        context.drawText(label, *labelFormat, l.label, *b);
}

}  // namespace ui
