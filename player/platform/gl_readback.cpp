/*
 * Copies a framebuffer's colour into caller memory in one of two pixel formats. Both go through
 * readRowsTopFirst, which binds the framebuffer for reading, reads it, restores the previous read
 * binding and flips the rows so the first row in memory is the top of the image.
 */
#include "platform/gl_readback.h"

#include <algorithm>
#include <vector>

#include "platform/gl.h"

namespace platform {

namespace {

bool readRowsTopFirst(unsigned framebuffer, int width, int height, GLenum format, GLenum type,
                      size_t pixelBytes, std::span<uint8_t> out) {
    const size_t row = static_cast<size_t>(width) * pixelBytes;
    if (width <= 0 || height <= 0 || out.size() < row * height)
        return false;
    // Drains errors left by earlier calls, so the check after the read reports only this read's
    // own errors.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, format, type, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (glGetError() != GL_NO_ERROR)
        return false;
    // GL's rows run bottom up; the shared frame's top down.
    std::vector<uint8_t> swap(row);
    // Swaps rows pairwise from the outside in. With height 4 that is rows 0 and 3, then rows 1 and
    // 2; an odd middle row stays where it is.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = out.data() + row * top;
        uint8_t* b = out.data() + row * bottom;
        std::copy_n(a, row, swap.data());
        std::copy_n(b, row, a);
        std::copy_n(swap.data(), row, b);
    }
    return true;
}

}  // namespace

bool readFramebufferHalfFloat(unsigned framebuffer, int width, int height, std::span<uint8_t> out) {
    return readRowsTopFirst(framebuffer, width, height, GL_RGBA, GL_HALF_FLOAT, 8, out);
}

bool readFramebufferBgra8(unsigned framebuffer, int width, int height, std::span<uint8_t> out) {
    return readRowsTopFirst(framebuffer, width, height, GL_BGRA, GL_UNSIGNED_BYTE, 4, out);
}

}  // namespace platform
