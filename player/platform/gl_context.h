#pragma once
// OpenGL 3.3 core contexts. The window layer makes the window's context; the
// render thread gets a second context that shares texture names with it.

#include <array>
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
    // answer; its X11 plugin says yes for Mesa's llvmpipe). GUI thread. Tests and
    // benchmarks that drive the back end choose through its options instead.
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

// Times a stretch of GL commands as the GPU runs them, without waiting for it: a stretch's
// result is read a few frames later, once the driver has it. When every query is still
// in flight a stretch goes untimed rather than stall. On the context it was first used on.
class GlTimer {
public:
    GlTimer() = default;
    ~GlTimer();  // the context must be current
    GlTimer(const GlTimer&) = delete;
    GlTimer& operator=(const GlTimer&) = delete;

    void begin();
    void end();
    // Seconds the newest finished stretch took; -1 when none finished since the last call.
    double poll();
    // Deletes the queries (the context must be current).
    void release();

private:
    static constexpr int kDepth = 4;
    struct Pair {
        unsigned start = 0, stop = 0;
        bool pending = false;
    };
    std::array<Pair, kDepth> m_pairs{};
    int m_next = 0;    // the pair the next stretch uses
    int m_oldest = 0;  // the oldest pair possibly pending
    bool m_open = false;
    bool m_made = false;
};

}  // namespace platform
