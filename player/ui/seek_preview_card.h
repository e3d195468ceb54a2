#pragma once
// The card above the seek bar while it is hovered or dragged: the time under
// the pointer and, once a thumbnail source has the media ready, a frame of
// the video at that time. The card follows the pin marker. DIPs.

#include "ui/hud_drawing.h"

namespace ui {

// Frames for the seek preview; never waits for its worker.
class SeekThumbnailSource {
public:
    virtual ~SeekThumbnailSource() = default;
    // The source has opened the current media.
    virtual bool ready() const = 0;
    // The cached frame for `seconds`, or null after queueing that time.
    virtual const platform::Bitmap* thumbnail(double seconds, bool dragging) = 0;
};

// Width / height of the thumbnail: the bitmap's when it has one larger than
// 1 x 1, else the display size (each side from the video size when not
// positive), else 16:9; limited to 0.35..3.5.
float seekPreviewAspect(int bitmapWidth, int bitmapHeight, int displayWidth, int displayHeight,
                        int videoWidth, int videoHeight);

struct SeekPreviewLayout {
    platform::RectF card;
    platform::RectF image;  // empty without preview
    platform::RectF label;
    float thumbWidth = 0, thumbHeight = 0;
};
SeekPreviewLayout layoutSeekPreview(bool preview, float aspect, float markerX,
                                    const platform::RectF& bar);

struct SeekPreviewInputs {
    double duration = 0;
    double fraction = 0;  // the dragged fraction while dragging, else the hovered one
    bool dragging = false;
    float markerX = 0;
    int displayWidth = 0, displayHeight = 0, videoWidth = 0, videoHeight = 0;
};

// Draws the card with slot 2; nothing without the label format or a duration.
void drawSeekPreview(platform::DrawContext& context, const BrushProvider& brush,
                     const platform::TextFormat* labelFormat, SeekThumbnailSource* thumbnails,
                     const SeekPreviewInputs& in, const platform::RectF& bar);

}  // namespace ui
