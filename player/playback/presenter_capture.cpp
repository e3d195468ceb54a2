// Frame capture to JPEG: the presentation pass into an off-screen 8-bit target, read
// back and encoded. The whole capture runs under the presenter mutex.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/folders.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "playback/presenter.h"

namespace {

// A texture of the given storage with a framebuffer around it; freed on scope exit.
struct OffscreenTarget {
    // Both names are 0 until made, and the destructor deletes only nonzero names. A target whose
    // fbo alone is set, as the source's is below, frees just that framebuffer and leaves the
    // borrowed texture alive.
    GLuint texture = 0, fbo = 0;
    // Allocates uninitialised storage of internalFormat at width x height and leaves the new
    // framebuffer bound for both reading and drawing. Returns whether the framebuffer is complete.
    // On failure the names stay set, so the destructor still frees them.
    bool make(GLenum internalFormat, int width, int height) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~OffscreenTarget() {
        if (fbo)
            glDeleteFramebuffers(1, &fbo);
        if (texture)
            glDeleteTextures(1, &texture);
    }
};

// Restores the bindings a capture changes.
struct BindingGuard {
    GLint readFbo = 0, drawFbo = 0, viewport[4] = {0, 0, 0, 0}, packAlignment = 4;
    // Snapshots the caller's state. Declared before the targets in captureToJpeg, it is destroyed
    // after them on every return, so the targets are deleted first and the caller's bindings are
    // then put back.
    BindingGuard() {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    }
    ~BindingGuard() {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    }
};

}  // namespace

// One of two paths fills an outWidth x outHeight BGRA buffer. A screen source is blitted as it is.
// Any other source is drawn through draw() with compare, zoom and pan neutralised. In both cases
// the rows are flipped to top first and the buffer is written as JPEG at quality 0.92. Returns
// false on bad arguments, an incomplete framebuffer or any GL error raised during the capture.
bool Presenter::captureToJpeg(unsigned source, bool screenSource, int displayWidth,
                              int displayHeight, int outWidth, int outHeight,
                              const std::wstring& path, const CaptureBox* box) {
    if (m_program == 0 || source == 0 || outWidth <= 0 || outHeight <= 0)
        return false;
    std::lock_guard lock(m_mutex);
    // Drains errors left by earlier calls, so the single glGetError check at the end reports only
    // this capture's.
    while (glGetError() != GL_NO_ERROR) {
    }

    int sourceW = 0, sourceH = 0;
    if (!textureSize(source, sourceW, sourceH))
        return false;
    // The box is in texture pixels with rows counted from the top. Without one the whole texture
    // is taken; {10, 20, 110, 70} gives a 100 x 50 region.
    CaptureBox region{0, 0, sourceW, sourceH};
    if (box) {
        // Empty, inverted or out-of-bounds boxes are refused rather than clipped.
        if (box->left >= box->right || box->top >= box->bottom || box->left < 0 || box->top < 0 ||
            box->right > sourceW || box->bottom > sourceH)
            return false;
        region = *box;
    }
    const int regionW = region.right - region.left, regionH = region.bottom - region.top;

    BindingGuard bindings;
    OffscreenTarget sourceFbo;
    // Only the framebuffer name is set, so the destructor frees this wrapper but never the
    // caller's source texture.
    glGenFramebuffers(1, &sourceFbo.fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sourceFbo.fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;

    // The size is computed in size_t so it cannot overflow int; 3840 x 2160 needs 33,177,600
    // bytes.
    std::vector<uint8_t> bgra(static_cast<size_t>(outWidth) * outHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (screenSource) {
        // The screen's values as they are: cut and scale the region (rows bottom first,
        // as the framebuffer holds them).
        OffscreenTarget scaled;
        if (!scaled.make(GL_RGBA8, outWidth, outHeight))
            return false;
        // make() left scaled.fbo bound for reading as well, so the source is bound again as the
        // read framebuffer before the blit.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sourceFbo.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scaled.fbo);
        // Converts top-origin rows to GL's bottom-origin rows. With sourceH 1080 and the region's
        // rows 20 to 70, the blit reads y 1010 to 1060.
        const GLint y0 = sourceH - region.bottom, y1 = sourceH - region.top;
        // An unscaled copy uses nearest so each texel comes through unchanged.
        const bool sameSize = regionW == outWidth && regionH == outHeight;
        glBlitFramebuffer(region.left, y0, region.right, y1, 0, 0, outWidth, outHeight,
                          GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
        std::vector<uint8_t> rows(bgra.size());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, scaled.fbo);
        glReadPixels(0, 0, outWidth, outHeight, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        const size_t stride = static_cast<size_t>(outWidth) * 4;
        // Row 0 of the output takes the last row read back; with outHeight 180, row 0 takes read
        // row 179.
        for (int row = 0; row < outHeight; ++row) {
            uint8_t* out = &bgra[static_cast<size_t>(row) * stride];
            std::copy_n(&rows[static_cast<size_t>(outHeight - 1 - row) * stride], stride, out);
            // Alpha is forced to 255 whatever the screen held.
            for (size_t x = 3; x < stride; x += 4)
                out[x] = 255;
        }
    } else {
        // A cut source is copied first, rows kept top first like the frame's.
        OffscreenTarget copy;
        unsigned drawSource = source;
        if (box) {
            // Half-float storage keeps values outside 0 to 1 for draw(), which an 8-bit copy would
            // clamp.
            if (!copy.make(GL_RGBA16F, regionW, regionH))
                return false;
            // make() left copy.fbo bound for reading, so the source is bound again as the read
            // framebuffer first.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, sourceFbo.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy.fbo);
            glBlitFramebuffer(region.left, region.top, region.right, region.bottom, 0, 0, regionW,
                              regionH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            drawSource = copy.texture;
        }
        OffscreenTarget target;
        if (!target.make(GL_RGBA8, outWidth, outHeight))
            return false;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, outWidth, outHeight);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        // Every pixel starts as opaque black, so any pixel draw() leaves untouched comes out
        // black.
        glClear(GL_COLOR_BUFFER_BIT);
        // The whole frame is captured unsplit and unzoomed. The view state is changed and restored
        // while m_mutex is held, so no other draw under that lock sees the neutral values.
        const bool compare = m_compareMode;
        const float zoom = m_zoom, panX = m_pan[0], panY = m_pan[1];
        m_compareMode = false;
        m_zoom = 1.0f;
        m_pan[0] = m_pan[1] = 0.0f;
        draw(drawSource, drawSource, target.fbo, outWidth, outHeight, displayWidth, displayHeight,
             1.0f);
        m_compareMode = compare;
        m_zoom = zoom;
        m_pan[0] = panX;
        m_pan[1] = panY;
        releaseFrames();
        // The picture is drawn upright: GL's bottom row is the picture's last.
        std::vector<uint8_t> rows(bgra.size());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
        glReadPixels(0, 0, outWidth, outHeight, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        const size_t stride = static_cast<size_t>(outWidth) * 4;
        for (int row = 0; row < outHeight; ++row)
            std::copy_n(&rows[static_cast<size_t>(outHeight - 1 - row) * stride], stride,
                        &bgra[static_cast<size_t>(row) * stride]);
    }
    // One check covers every GL call since the drain at the start.
    if (glGetError() != GL_NO_ERROR)
        return false;
    // Returns true only when the writer reports Ok.
    return platform::image::writeJpegBgra(pathFromWide(path), bgra, outWidth, outHeight, 0.92f,
                                          true) == platform::image::JpegResult::Ok;
}
