#pragma once
// The seek-hover preview's side of the thumbnails: bitmaps made once, lazily, on the
// drawing thread from the pixels a ThumbnailProvider hands out. Interface thread only.

#include <memory>
#include <unordered_map>

#include "platform/draw.h"

class ThumbnailProvider;
struct ThumbnailPixels;

class SeekThumbnailBitmaps {
public:
    explicit SeekThumbnailBitmaps(ThumbnailProvider* provider) : m_provider(provider) {}

    // The provider has the current media open.
    bool ready() const;
    // The bitmap of the provider's answer for `seconds` (the wanted thumbnail, or the one
    // shown last while it is not ready); null when there is none. Valid until the next call.
    const platform::Bitmap* thumbnail(double seconds, bool dragging);

private:
    struct Entry {
        std::weak_ptr<const ThumbnailPixels> pixels;
        std::unique_ptr<platform::Bitmap> bitmap;
    };
    ThumbnailProvider* m_provider;
    std::unordered_map<const ThumbnailPixels*, Entry> m_bitmaps;
    // Kept while it is the one handed out: a new bitmap then never takes the address of the
    // one drawn last, which the drawing's change check compares.
    std::shared_ptr<const ThumbnailPixels> m_shown;
};
