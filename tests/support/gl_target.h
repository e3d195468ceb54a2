#pragma once
// An offscreen colour target for GL tests and benchmarks: a texture of `internalFormat`
// behind a framebuffer, made and freed on the thread whose context is current.

#include "platform/gl.h"

namespace test_support {

struct GlTarget {
    GLuint fbo = 0, tex = 0;
    int w = 0, h = 0;

    GlTarget(int width, int height, GLenum internalFormat = GL_RGBA16F) : w(width), h(height) {
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA,
                     GL_FLOAT, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~GlTarget() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
    }
    GlTarget(const GlTarget&) = delete;
    GlTarget& operator=(const GlTarget&) = delete;
};

}  // namespace test_support
