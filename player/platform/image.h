#pragma once
// Still-image files: JPEG writing for screenshots, icon decoding.

#include <cstdint>
#include <filesystem>
#include <span>

namespace platform::image {

enum class JpegResult { Ok, BadArguments, EncodeFailed, WriteFailed };

// Writes tightly packed 8-bit BGRA rows (alpha ignored) as a 24-bit baseline
// JPEG. quality is 0..1 (0.92 for screenshots). With exclusive set the file
// must not exist yet: an existing name is never overwritten.
[[nodiscard]] JpegResult writeJpegBgra(const std::filesystem::path& path,
                                       std::span<const uint8_t> bgra, int width, int height,
                                       float quality, bool exclusive);

}  // namespace platform::image
