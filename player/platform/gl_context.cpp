#include "platform/gl_context.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// 3.3 core at least, otherwise whatever the application asked for by default.
QSurfaceFormat coreFormat(QSurfaceFormat format) {
    format.setRenderableType(QSurfaceFormat::OpenGL);
    if (format.majorVersion() < 3 || (format.majorVersion() == 3 && format.minorVersion() < 3))
        format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    return format;
}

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
    wrapped->m_owned = false;
    return wrapped;
}

std::unique_ptr<GlContext> GlContext::createShared(const GlContext* share,
                                                   GlOffscreenSurface& surface) {
    if (!surface.native())
        return nullptr;
    auto context = std::make_unique<QOpenGLContext>();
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
    made->m_context = context.release();
    made->m_surface = surface.native();
    made->m_owned = true;
    return made;
}

GlContext::~GlContext() {
    if (!m_owned || !m_context)
        return;
    if (QOpenGLContext::currentContext() == m_context)
        m_context->doneCurrent();
    delete m_context;
}

bool GlContext::threadedRenderingSupported() {
    if (const char* forced = std::getenv("KIRUN_RENDER_THREAD"); forced && *forced)
        return std::strcmp(forced, "0") != 0;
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

}  // namespace platform
