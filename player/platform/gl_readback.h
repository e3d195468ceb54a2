#pragma once
// Reading a framebuffer's pixels back to memory, on the GL context current on the calling
// thread.

#include <cstdint>
#include <span>

namespace platform {

// The framebuffer's colour as half floats R, G, B, A (8 bytes a pixel), rows top first
// without gaps, into `out` (width * height * 8 bytes). False when `out` is too small or GL
// reported an error.
[[nodiscard]] bool readFramebufferHalfFloat(unsigned framebuffer, int width, int height,
                                            std::span<uint8_t> out);

// The same as 8-bit B, G, R, A (4 bytes a pixel), the window's own values.
[[nodiscard]] bool readFramebufferBgra8(unsigned framebuffer, int width, int height,
                                        std::span<uint8_t> out);

}  // namespace platform
