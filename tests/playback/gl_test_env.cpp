/*
 * Sets up one shared offscreen OpenGL 3.3 core context for the playback tests, with helpers that
 * read pixels back. testGlContext builds the Qt application, surface and context once, keeps them
 * in function statics, and makes the context current on every call. drawIntoWindow borrows that
 * context for a real window, runs a draw callback, reads the back buffer with rows flipped, then
 * makes the offscreen context current again.
 */
#include "gl_test_env.h"

// gl.h first: Qt's headers would pull in GL without the 3.3 prototypes.
#include "platform/gl.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWindow>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "platform/gl_context.h"
#include "tests/support/test_environment.h"

namespace {
// Settings and logs of the tests stay in a private folder, never the real home.
void isolateHome() {
    const auto home = std::filesystem::path(PLAYER_TEST_CLIPS) / "home";
    std::filesystem::create_directories(home);
    test_support::pointUserFoldersAt(home);
}
}  // namespace

platform::GlContext* testGlContext() {
    static int argc = 1;
    static char name[] = "playback_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = nullptr;
    static QOffscreenSurface* surface = nullptr;
    static QOpenGLContext* context = nullptr;
    static std::unique_ptr<platform::GlContext> wrapped;
    // Runs only once: if context creation fails, app is already set, so every later call skips
    // this block and returns null because wrapped stays empty.
    if (!app) {
        isolateHome();
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        // The default format is set before the application exists so that later surfaces and
        // contexts ask for 3.3 core.
        QSurfaceFormat::setDefaultFormat(format);
        app = new QGuiApplication(argc, argv);
        // libmpv refuses to start under any other numeric locale.
        std::setlocale(LC_NUMERIC, "C");
        surface = new QOffscreenSurface();
        surface->setFormat(format);
        surface->create();
        context = new QOpenGLContext();
        context->setFormat(format);
        if (!context->create())
            return nullptr;
        wrapped = platform::GlContext::wrap(context, surface);
    }
    if (!wrapped || !wrapped->makeCurrent())
        return nullptr;
    return wrapped.get();
}

// The out buffer must hold width*height*4 floats; the read framebuffer is reset to the default
// afterwards.
void readTextureRgba(unsigned texture, int width, int height, float* out) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

bool drawIntoWindow(int width, int height, const std::function<void()>& draw,
                    std::vector<float>& out) {
    platform::GlContext* gl = testGlContext();
    if (!gl)
        return false;
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFormat(gl->native()->format());
    window.setGeometry(0, 0, width, height);
    window.create();
    // If the window has no native handle or cannot be made current, nothing is drawn and out is
    // left untouched.
    bool drawn = window.handle() && gl->native()->makeCurrent(&window);
    if (drawn) {
        draw();
        std::vector<float> raw(static_cast<size_t>(width * height * 4));
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, raw.data());
        drawn = glGetError() == GL_NO_ERROR;
        out.resize(raw.size());
        // glReadPixels gives rows bottom-up, so row y of out takes raw row height-1-y; with height
        // 4, out's top row comes from raw row 3.
        for (int y = 0; y < height; ++y)
            std::copy_n(raw.begin() + (height - 1 - y) * width * 4, width * 4,
                        out.begin() + y * width * 4);
    }
    gl->native()->doneCurrent();
    return gl->makeCurrent() && drawn;
}
