#include "app/seek_thumbnail_bitmaps.h"

#include "playback/seek_preview.h"

bool SeekThumbnailBitmaps::ready() const {
    return m_provider && m_provider->mediaReady();
}

const platform::Bitmap* SeekThumbnailBitmaps::thumbnail(double seconds, bool dragging) {
    if (!m_provider)
        return nullptr;
    std::shared_ptr<const ThumbnailPixels> pixels = m_provider->thumbnail(seconds, dragging);
    const platform::Bitmap* result = nullptr;
    if (pixels) {
        auto found = m_bitmaps.find(pixels.get());
        if (found == m_bitmaps.end()) {
            auto bitmap =
                platform::Bitmap::fromBgrx(pixels->width, pixels->height, pixels->bytes.data(),
                                           static_cast<size_t>(pixels->width) * 4);
            if (bitmap)
                found = m_bitmaps.emplace(pixels.get(), Entry{pixels, std::move(bitmap)}).first;
        }
        if (found != m_bitmaps.end())
            result = found->second.bitmap.get();
    }
    // Only now may the previous one go, the new bitmap being made while it still lived.
    m_shown = std::move(pixels);
    // Pixels the provider no longer holds (evicted, another file) take their bitmaps along.
    std::erase_if(m_bitmaps, [](const auto& item) { return item.second.pixels.expired(); });
    return result;
}
