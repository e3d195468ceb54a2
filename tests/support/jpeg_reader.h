#pragma once
// JPEG files decoded to 8-bit RGB for checks on saved pictures.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

struct DecodedJpeg {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel
    std::array<int, 3> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// False when the file is missing, empty or not a JPEG.
[[nodiscard]] bool decodeJpeg(const std::filesystem::path& path, DecodedJpeg& out);

}  // namespace test_support
