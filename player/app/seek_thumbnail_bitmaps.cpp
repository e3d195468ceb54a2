#include "app/seek_thumbnail_bitmaps.h"

#include <array>
#include <cmath>
#include <vector>

#include "playback/seek_preview.h"

namespace {

// The interface is drawn in linear light and encoded once at the end; the decoder's
// pixels are sRGB, so they are decoded to linear first (or they would be encoded twice
// and come out pale).
std::unique_ptr<platform::Bitmap> linearBitmap(const ThumbnailPixels& pixels) {
    static const std::array<uint8_t, 256> toLinear = [] {
        std::array<uint8_t, 256> table{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            table[i] = static_cast<uint8_t>(std::lround(linear * 255.0));
        }
        return table;
    }();
    const size_t stride = static_cast<size_t>(pixels.width) * 4;
    const size_t size = stride * static_cast<size_t>(pixels.height);
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.bytes.size() < size)
        return nullptr;
    std::vector<uint8_t> converted(pixels.bytes.begin(), pixels.bytes.begin() + size);
    for (size_t i = 0; i < size; i += 4) {
        converted[i] = toLinear[converted[i]];
        converted[i + 1] = toLinear[converted[i + 1]];
        converted[i + 2] = toLinear[converted[i + 2]];
    }
    return platform::Bitmap::fromBgrx(pixels.width, pixels.height, converted.data(), stride);
}

}  // namespace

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
            auto bitmap = linearBitmap(*pixels);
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
