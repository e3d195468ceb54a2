#pragma once
// OpenGL 3.3 core contexts. The window layer makes the window's context; the
// render thread gets a second context that shares texture names with it.

#include <memory>

class QOpenGLContext;
class QSurface;
class QOffscreenSurface;

namespace platform {

// An offscreen surface; must be created and destroyed on the GUI thread.
class GlOffscreenSurface {
public:
    static std::unique_ptr<GlOffscreenSurface> create();
    ~GlOffscreenSurface();
    QOffscreenSurface* native() const { return m_surface.get(); }

private:
    GlOffscreenSurface() = default;
    std::unique_ptr<QOffscreenSurface> m_surface;
};

class GlContext {
public:
    // Wraps a context made by the window layer; the wrapper does not own it.
    static std::unique_ptr<GlContext> wrap(QOpenGLContext* context, QSurface* surface);
    // A new 3.3 core context drawing to `surface`, sharing names with `share`
    // (may be null). May be called on any thread; the context belongs to the
    // calling thread. nullptr when the context cannot be made.
    static std::unique_ptr<GlContext> createShared(const GlContext* share,
                                                   GlOffscreenSurface& surface);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Whether the driver can use a context on a thread other than the window's (Qt's
    // answer; its X11 plugin says no for software renderers such as llvmpipe).
    // KIRUN_RENDER_THREAD=0 or 1 overrides it (tests, benchmarks). GUI thread.
    static bool threadedRenderingSupported();

    [[nodiscard]] bool makeCurrent();
    void doneCurrent();
    QOpenGLContext* native() const { return m_context; }
    // Resolves an entry point not covered by gl.h prototypes.
    void* procAddress(const char* name) const;

private:
    GlContext() = default;
    QOpenGLContext* m_context = nullptr;
    QSurface* m_surface = nullptr;
    bool m_owned = false;
};

}  // namespace platform
