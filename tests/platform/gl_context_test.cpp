// Contexts shared between threads: a texture made on a second context's thread is seen
// by the first, and a failed compile reports its log.

// gl.h first: Qt's headers would pull in GL without the 3.3 prototypes.
#include "platform/gl.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <thread>

#include "platform/gl_context.h"
#include "platform/gl_program.h"

namespace {

// Built once per process: the Qt application, an offscreen surface and a 3.3 core context, with
// the context wrapped for the platform layer. ok is true only if the context was created, wrapped
// and made current, and both tests skip when it is false.
struct GuiContext {
    GuiContext() {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        // The default format is set before the QGuiApplication exists, so contexts Qt creates
        // later also start from 3.3 core.
        QSurfaceFormat::setDefaultFormat(format);
        app = std::make_unique<QGuiApplication>(argc, argv);
        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(format);
        surface->create();
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        ok = context->create();
        if (ok)
            wrapped = platform::GlContext::wrap(context.get(), surface.get());
        ok = ok && wrapped && wrapped->makeCurrent();
    }
    // argc and argv are members because QGuiApplication keeps references to them, so they must
    // outlive app.
    int argc = 1;
    char name[16] = "gl_tests";
    char* argv[2] = {name, nullptr};
    // Declared in destruction order's reverse: the application object goes last.
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<platform::GlContext> wrapped;
    bool ok = false;
};

// A function-local static: the first test that calls it creates the context on that test's thread,
// and it lives until the process exits.
GuiContext& gui() {
    static GuiContext instance;
    return instance;
}

TEST(GlContext, SharedContextOnAnotherThreadMakesTexturesTheWindowSees) {
    if (!gui().ok)
        GTEST_SKIP() << "no GL context";
    // The surface is created on the GUI thread, as Qt requires for offscreen surfaces, and is then
    // handed to the worker.
    auto surface = platform::GlOffscreenSurface::create();  // GUI thread
    ASSERT_NE(surface, nullptr);
    GLuint texture = 0;
    GLsync fence = nullptr;
    bool made = false;
    std::thread worker([&] {
        // The worker's context shares objects with the wrapped GUI context, so the texture name it
        // generates is still valid in the GUI context after the join.
        auto context = platform::GlContext::createShared(gui().wrapped.get(), *surface);
        if (!context || !context->makeCurrent())
            return;
        EXPECT_NE(context->procAddress("glFenceSync"), nullptr);
        const float texel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, texel);
        // The fence and the flush push the upload into the GPU queue before the worker releases
        // its context; the GUI thread waits on this same fence, so its read sees the texel.
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        made = true;
        context->doneCurrent();
    });
    worker.join();
    ASSERT_TRUE(made);
    // The GUI context must be current again before any GL call on this thread, because the
    // worker's context was current only on its own thread.
    ASSERT_TRUE(gui().wrapped->makeCurrent());
    glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(fence);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // The texture is read back through a temporary framebuffer; only red and blue are checked, and
    // 0.25 and 0.75 are exact in half floats.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    float got[4] = {0, 0, 0, 0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, got);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    EXPECT_FLOAT_EQ(got[0], 0.25f);
    EXPECT_FLOAT_EQ(got[2], 0.75f);
    glDeleteTextures(1, &texture);
}

TEST(GlProgram, CompileErrorsComeBackWithTheLog) {
    if (!gui().ok)
        GTEST_SKIP() << "no GL context";
    const char* vs = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* good = "#version 330 core\nout vec4 c; void main() { c = vec4(1.0); }\n";
    const char* bad = "#version 330 core\nout vec4 c; void main() { c = undefinedThing; }\n";
    std::string error;
    const unsigned program = platform::compileGlProgram(vs, good, &error);
    EXPECT_NE(program, 0u);
    glDeleteProgram(program);
    EXPECT_EQ(platform::compileGlProgram(vs, bad, &error), 0u);
    // On failure, the error must carry the compiler log, which names the undefined identifier.
    EXPECT_NE(error.find("undefinedThing"), std::string::npos) << error;
}

}  // namespace
