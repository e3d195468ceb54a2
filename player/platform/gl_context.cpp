/*
 * Makes OpenGL 3.3 core contexts with Qt and times GPU work with timestamp queries.
 * GlOffscreenSurface::create and GlContext::createShared raise the requested format to at least
 * 3.3 core. createShared also rejects a context that comes up older than that, or that does not
 * share with the one asked for; wrap only holds the window's context and surface, without owning
 * them. GlTimer keeps a ring of kDepth start/stop query pairs. begin and end write timestamps into
 * the pair at m_next, and poll reads finished pairs from m_oldest onward; each of them needs the
 * context to be current.
 */
#include "platform/gl_context.h"

// Before Qt's headers, which include the GL header without the prototypes.
#include "platform/gl.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace platform {
namespace {

// 3.3 core at least, otherwise whatever the application asked for by default.
QSurfaceFormat coreFormat(QSurfaceFormat format) {
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // Lower versions are raised and higher ones are kept: 2.1 becomes 3.3, and 4.5 stays 4.5.
    if (format.majorVersion() < 3 || (format.majorVersion() == 3 && format.minorVersion() < 3))
        format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    return format;
}

// The context may come up with a version other than the one requested, so the version is checked
// after create().
bool atLeast33(const QOpenGLContext& context) {
    const auto version = context.format().version();
    return version.first > 3 || (version.first == 3 && version.second >= 3);
}

}  // namespace

std::unique_ptr<GlOffscreenSurface> GlOffscreenSurface::create() {
    std::unique_ptr<GlOffscreenSurface> surface(new GlOffscreenSurface());
    surface->m_surface = std::make_unique<QOffscreenSurface>();
    surface->m_surface->setFormat(coreFormat(QSurfaceFormat::defaultFormat()));
    surface->m_surface->create();
    // An invalid surface gives nullptr rather than a wrapper around it.
    if (!surface->m_surface->isValid())
        return nullptr;
    return surface;
}

GlOffscreenSurface::~GlOffscreenSurface() = default;

std::unique_ptr<GlContext> GlContext::wrap(QOpenGLContext* context, QSurface* surface) {
    if (!context)
        return nullptr;
    std::unique_ptr<GlContext> wrapped(new GlContext());
    wrapped->m_context = context;
    wrapped->m_surface = surface;
    // The wrapper does not own the context, so the destructor never deletes it.
    wrapped->m_owned = false;
    return wrapped;
}

std::unique_ptr<GlContext> GlContext::createShared(const GlContext* share,
                                                   GlOffscreenSurface& surface) {
    if (!surface.native())
        return nullptr;
    auto context = std::make_unique<QOpenGLContext>();
    // The format is taken from the sharing context when there is one, so both contexts ask for the
    // same format.
    QSurfaceFormat format =
        share && share->m_context ? share->m_context->format() : QSurfaceFormat::defaultFormat();
    context->setFormat(coreFormat(format));
    if (share && share->m_context)
        context->setShareContext(share->m_context);
    if (!context->create() || !atLeast33(*context))
        return nullptr;
    // Sharing can fail silently; textures of the ring would then be invisible to the window.
    if (share && share->m_context && context->shareContext() != share->m_context)
        return nullptr;
    std::unique_ptr<GlContext> made(new GlContext());
    // Ownership passes to the raw pointer, which the destructor deletes because m_owned is set.
    made->m_context = context.release();
    made->m_surface = surface.native();
    made->m_owned = true;
    return made;
}

GlContext::~GlContext() {
    if (!m_owned || !m_context)
        return;
    // The context is released from the calling thread before it is deleted, if it is current
    // there.
    if (QOpenGLContext::currentContext() == m_context)
        m_context->doneCurrent();
    delete m_context;
}

bool GlContext::threadedRenderingSupported() {
    return QOpenGLContext::supportsThreadedOpenGL();
}

bool GlContext::makeCurrent() {
    return m_context && m_surface && m_context->makeCurrent(m_surface);
}

void GlContext::doneCurrent() {
    if (m_context)
        m_context->doneCurrent();
}

void* GlContext::procAddress(const char* name) const {
    if (!m_context || !name)
        return nullptr;
    return reinterpret_cast<void*>(m_context->getProcAddress(name));
}

GlTimer::~GlTimer() {
    release();
}

void GlTimer::release() {
    // Without queries there is nothing to delete. Afterwards the ring is reset, so the next begin
    // makes new queries.
    if (!m_made)
        return;
    for (Pair& pair : m_pairs) {
        glDeleteQueries(1, &pair.start);
        glDeleteQueries(1, &pair.stop);
        pair = Pair{};
    }
    m_made = false;
    m_open = false;
    m_next = m_oldest = 0;
}

void GlTimer::begin() {
    // Queries are made on the first begin, on whichever context is current then.
    if (!m_made) {
        for (Pair& pair : m_pairs) {
            glGenQueries(1, &pair.start);
            glGenQueries(1, &pair.stop);
        }
        m_made = true;
    }
    Pair& pair = m_pairs[static_cast<size_t>(m_next)];
    // Example: four stretches ended and none polled; the fifth begin finds pair 0 pending, so
    // m_open is false, end returns early and m_next stays at 0.
    m_open = !pair.pending;  // all in flight: this stretch is not timed
    if (m_open)
        glQueryCounter(pair.start, GL_TIMESTAMP);
}

void GlTimer::end() {
    if (!m_open)
        return;
    Pair& pair = m_pairs[static_cast<size_t>(m_next)];
    glQueryCounter(pair.stop, GL_TIMESTAMP);
    pair.pending = true;
    m_open = false;
    // The index wraps around the ring: with kDepth 4, pair 3 is followed by pair 0.
    m_next = (m_next + 1) % kDepth;
}

double GlTimer::poll() {
    double newest = -1.0;
    // Pairs are read in ring order from the oldest, and reading stops at the first pair that is
    // not pending or not yet available.
    for (int n = 0; n < kDepth; ++n) {
        Pair& pair = m_pairs[static_cast<size_t>(m_oldest)];
        if (!pair.pending)
            break;
        GLint available = 0;
        glGetQueryObjectiv(pair.stop, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
            break;
        GLuint64 start = 0, stop = 0;
        glGetQueryObjectui64v(pair.start, GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(pair.stop, GL_QUERY_RESULT, &stop);
        pair.pending = false;
        m_oldest = (m_oldest + 1) % kDepth;
        // A pair whose stop is before its start is retired without a result; the newest pair read
        // in this call decides the value returned.
        if (stop >= start)
            newest = static_cast<double>(stop - start) * 1e-9;
    }
    return newest;
}

}  // namespace platform
