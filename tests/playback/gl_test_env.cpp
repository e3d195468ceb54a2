#include "gl_test_env.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "platform/gl_context.h"

namespace {
// Settings and logs of the tests stay in a private folder, never the real home.
void isolateHome() {
    const auto home = std::filesystem::path(PLAYER_TEST_CLIPS) / "home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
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
    if (!app) {
        isolateHome();
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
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
