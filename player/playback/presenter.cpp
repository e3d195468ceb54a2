/*
 * Builds the presentation uniforms from player state, works out which viewport pixels the picture
 * covers, and draws one frame with a shader variant compiled on demand. draw collects settings and
 * zoom, pan and compare state into PresentInputs, and makePresentUniforms turns them into the
 * std140 block. drawWithUniforms uploads that block, clears the bars outside pictureBounds, binds
 * three texture units, draws one triangle and restores the previous framebuffer and viewport.
 * programFor caches one program per variant, trying quad sharing, then gather, then plain reads,
 * and remembers failures. init must succeed on the GL context first; m_mutex is recursive because
 * draw calls drawWithUniforms under the same lock.
 */
#include "playback/presenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/debug_log.h"
#include "core/settings.h"
#include "platform/gl.h"
#include "platform/gl_program.h"
#include "playback/presenter_shader.h"

namespace {

// A sampler that clamps to the edge on every axis, with `filter` both ways.
GLuint makeEdgeClampedSampler(GLint filter) {
    // Stays 0 if glGenSamplers makes nothing; init checks for that.
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(sampler, wrap, GL_CLAMP_TO_EDGE);
    return sampler;
}

std::string firstLine(const std::string& text) {
    // With no newline, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

}  // namespace

PresentUniforms makePresentUniforms(const PresentInputs& in) {
    PresentUniforms u;
    // Sizes below 1 become 1, so a zero or negative width still gives a usable size.
    const int frameW = std::max(in.frameWidth, 1);
    const int frameH = std::max(in.frameHeight, 1);
    u.viewportSize[0] = static_cast<float>(std::max(in.viewportWidth, 1));
    u.viewportSize[1] = static_cast<float>(std::max(in.viewportHeight, 1));
    u.videoDisplaySize[0] = static_cast<float>(in.displayWidth > 0 ? in.displayWidth : frameW);
    u.videoDisplaySize[1] = static_cast<float>(in.displayHeight > 0 ? in.displayHeight : frameH);
    u.sourceTexSize[0] = static_cast<float>(frameW);
    u.sourceTexSize[1] = static_cast<float>(frameH);
    // sRGB-encoding targets get no processing: with target Srgb8, clarityOn true and
    // sharpenStrength 0.5, the block holds sharpenStrength 0 and enhancementActive 0.
    const bool processable = in.target != PresentTargetKind::Srgb8;
    const bool sharpen = processable && in.clarityOn;
    const bool color = processable && in.colorOn;
    u.sharpenStrength = sharpen ? in.sharpenStrength : 0.0f;
    u.vibranceStrength = color ? in.vibranceStrength : 0.0f;
    u.contrastStrength = color ? in.contrastStrength : 0.0f;
    u.brightnessBoost = color ? in.brightnessBoost : 0.0f;
    u.edrHeadroom = in.edrHeadroom;
    u.compareMode = in.compareMode ? 1 : 0;
    u.enhancementActive = (sharpen || color) ? 1 : 0;
    u.outputLinearScRGB = in.target == PresentTargetKind::Float16 ? 1 : 0;
    // Zoom and pan pass through unclamped; only setZoom and clampPan keep them in range.
    u.zoomScale = in.zoom;
    u.panOffset[0] = in.panX;
    u.panOffset[1] = in.panY;
    return u;
}

// Worked case: a 1920x1080 viewport and a 1440x1080 picture at zoom 1 give sx 1.333, a horizontal
// span of 0.125..0.875, columns 239..1681 after the margin, rows 0..1080, and whole false.
PictureBounds pictureBounds(const PresentUniforms& u) {
    const int width = static_cast<int>(u.viewportSize[0]);
    const int height = static_cast<int>(u.viewportSize[1]);
    // The shader's own mapping, solved for the viewport coordinate of p = 0 and p = 1.
    const double vp = u.viewportSize[0] / std::max(u.viewportSize[1], 1.0f);
    const double vid = u.videoDisplaySize[0] / std::max(u.videoDisplaySize[1], 1.0f);
    double sx = 1, sy = 1;
    // A viewport wider than the picture narrows it horizontally (pillarbox); otherwise it is
    // shortened vertically (letterbox).
    if (vp > vid)
        sx = vp / vid;
    else
        sy = vid / vp;
    // Zoom below 1 is treated as 1, so the picture never shrinks below its fitted size.
    const double z = std::max(u.zoomScale, 1.0f);
    const auto span = [](double scale, double zoom, double pan, int pixels, int& lo, int& hi) {
        const double from = 0.5 + (-0.5 + pan) * zoom / scale;
        const double to = 0.5 + (0.5 + pan) * zoom / scale;
        // A pixel of margin either side: the shader decides the edge pixels itself.
        lo = static_cast<int>(std::clamp(std::floor(from * pixels) - 1, 0.0, double(pixels)));
        hi = static_cast<int>(std::clamp(std::ceil(to * pixels) + 1, 0.0, double(pixels)));
        if (hi < lo)
            hi = lo;
    };
    PictureBounds b;
    span(sx, z, u.panOffset[0], width, b.left, b.right);
    span(sy, z, u.panOffset[1], height, b.top, b.bottom);
    // Only a picture touching all four edges counts as whole; drawWithUniforms then clears nothing
    // and sets no scissor.
    b.whole = b.left == 0 && b.top == 0 && b.right == width && b.bottom == height;
    return b;
}

Presenter::Presenter() = default;

// Uses the active texture unit and leaves its 2D binding at 0 rather than restoring what was
// bound.
bool Presenter::textureSize(unsigned texture, int& width, int& height) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    width = w;
    height = h;
    return w > 0 && h > 0;
}

Presenter::~Presenter() {
    // Names of a context that is gone are harmless to skip; a current context frees them.
    if (m_sampler)
        glDeleteSamplers(1, &m_sampler);
    if (m_pointSampler)
        glDeleteSamplers(1, &m_pointSampler);
    if (m_uniformBuffer)
        glDeleteBuffers(1, &m_uniformBuffer);
    if (m_vertexArray)
        glDeleteVertexArrays(1, &m_vertexArray);
    // m_program holds the same name as m_programs[kVariantFull], so this loop frees it too.
    for (unsigned& program : m_programs)
        if (program)
            glDeleteProgram(program);
}

unsigned Presenter::programFor(unsigned variant) {
    // A forced variant past the table wraps round instead of indexing outside it.
    variant %= kVariantCount;
    unsigned& program = m_programs[variant];
    // A cached program, or 0 for a variant already marked failed, returns without compiling again.
    if (program || m_variantFailed[variant])
        return program;
    std::string error;
    auto build = [&](bool gather, bool shareQuads) {
        const std::string fragment = presenterFragmentSource(variant, gather, shareQuads);
        return platform::compileGlProgram(kPresenterVertexSource, fragment.c_str(), &error);
    };
    // Quad sharing replaces the one-to-one sharpen's reads, gathered or not; a context
    // without it (or without GLSL 400 for textureGather) keeps one read per texel.
    SharpenReads reads = SharpenReads::PerTexel;
    // A failed quad-sharing compile clears m_quadSharingAvailable, so no variant tries it again
    // until init runs once more.
    if (variantSharesQuads(variant) && m_quadSharingAllowed && m_quadSharingAvailable) {
        program = build(false, true);
        m_quadSharingAvailable = program != 0;
        if (program)
            reads = SharpenReads::SharedInQuads;
        else
            debugLog("Presenter quad-sharing program did not compile: " + firstLine(error));
    }
    // Gather is tried only for sharpen variants; one failure sets m_gatherFailed, which nothing
    // here resets.
    if (!program && (variant & kVariantSharpen) && m_gatherAllowed && !m_gatherFailed) {
        program = build(true, false);
        m_gatherFailed = program == 0;
        if (program)
            reads = SharpenReads::Gathered;
        else
            debugLog("Presenter gathering program did not compile: " + firstLine(error));
    }
    if (!program)
        program = build(false, false);
    // A program lacking the block, or whose block size differs from the 80-byte struct, is deleted
    // and the variant is marked failed; dropPrograms does not clear that mark.
    const GLuint block = program ? glGetUniformBlockIndex(program, "PresentUniforms") : 0;
    GLint blockSize = 0;
    if (program && block != GL_INVALID_INDEX)
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
    if (!program || block == GL_INVALID_INDEX ||
        blockSize != static_cast<GLint>(sizeof(PresentUniforms))) {
        if (program)
            glDeleteProgram(program);
        program = 0;
        m_variantFailed[variant] = true;
        return 0;
    }
    if (variant & kVariantSharpen)
        noteSharpenReads(variant, reads);
    // Binding point 0 is where drawWithUniforms attaches m_uniformBuffer.
    glUniformBlockBinding(program, block, 0);
    // Sampler units are fixed once per program to 0, 1 and 2, matching drawWithUniforms' units;
    // the program in use is saved and restored so compiling does not change it.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "texFrame"), 0);
    glUniform1i(glGetUniformLocation(program, "texOrig"), 1);
    glUniform1i(glGetUniformLocation(program, "texFramePoint"), 2);
    glUseProgram(static_cast<GLuint>(previous));
    return program;
}

void Presenter::noteSharpenReads(unsigned variant, SharpenReads reads) {
    const bool scaled = (variant & kVariantCatmullRom) != 0;
    // m_loggedReads is indexed 0 for one-to-one and 1 for scaled frames; starting at Unknown, the
    // first note of each kind always logs, and later notes log only on a change.
    if (std::exchange(m_loggedReads[scaled], reads) == reads)
        return;
    const char* name = reads == SharpenReads::SharedInQuads ? "shared in quads"
                       : reads == SharpenReads::Gathered    ? "gathered"
                                                            : "one read per texel";
    debugLog(std::string("Presenter sharpen on ") + (scaled ? "scaled" : "one-to-one") +
             " frames reads its texels " + name);
}

void Presenter::dropPrograms(bool (*affected)(unsigned variant)) {
    // Programs made the other way are made again on their next draw.
    for (unsigned v = 0; v < kVariantCount; ++v) {
        if (affected(v) && m_programs[v]) {
            glDeleteProgram(m_programs[v]);
            m_programs[v] = 0;
        }
    }
    // Draws return early while m_program is 0 and fall back to it, so the full variant is rebuilt
    // at once; if that fails, m_program becomes 0 and draws stop.
    if (m_program && affected(kVariantFull)) {
        m_program = programFor(kVariantFull);
    }
}

void Presenter::allowGather(bool allowed) {
    std::lock_guard lock(m_mutex);
    if (allowed == m_gatherAllowed)
        return;
    m_gatherAllowed = allowed;
    // Every sharpen variant may have been gathered, so all of them are dropped.
    dropPrograms([](unsigned v) { return (v & kVariantSharpen) != 0; });
}

void Presenter::allowQuadSharing(bool allowed) {
    std::lock_guard lock(m_mutex);
    if (allowed == m_quadSharingAllowed)
        return;
    m_quadSharingAllowed = allowed;
    dropPrograms(variantSharesQuads);
}

bool Presenter::quadSharing() const {
    // Availability comes from init's extension check and is cleared by a failed quad-sharing
    // compile.
    return m_quadSharingAllowed && m_quadSharingAvailable;
}

bool Presenter::init() {
    std::lock_guard lock(m_mutex);
    // Set before the first programFor so the full variant can already try quad sharing.
    m_quadSharingAvailable = platform::glExtensionAvailable("GL_ARB_derivative_control");
    // The full variant proves the shader; the others are compiled when first drawn.
    m_program = programFor(kVariantFull);
    if (m_program == 0)
        return false;

    glGenVertexArrays(1, &m_vertexArray);
    glGenBuffers(1, &m_uniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, m_uniformBuffer);
    // Sized for the block with no data; drawWithUniforms fills it with glBufferSubData each draw.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(PresentUniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    m_sampler = makeEdgeClampedSampler(GL_LINEAR);
    m_pointSampler = makeEdgeClampedSampler(GL_NEAREST);
    // glGetError reports any error still pending, so a failure in any step above fails init.
    return m_vertexArray != 0 && m_uniformBuffer != 0 && m_sampler != 0 && m_pointSampler != 0 &&
           glGetError() == GL_NO_ERROR;
}

PresentTargetKind Presenter::targetKind(unsigned fbo) const {
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // The default framebuffer has no colour attachments and is asked about its back buffer.
    const GLenum attachment = fbo == 0 ? GL_BACK_LEFT : GL_COLOR_ATTACHMENT0;
    GLint type = GL_NONE, redBits = 0, encoding = GL_LINEAR;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &type);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &redBits);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    // A default framebuffer without a back buffer reports an error: treat it as 8-bit.
    const bool failed = glGetError() != GL_NO_ERROR;
    // The caller's draw framebuffer is restored before returning, whatever the result.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (failed)
        return PresentTargetKind::Unorm8;
    // Only a float buffer with 16 red bits counts as Float16; for example, a 32-bit float target
    // is treated as Unorm8.
    if (type == GL_FLOAT && redBits == 16)
        return PresentTargetKind::Float16;
    // The window's buffer is never written through sRGB encoding, whatever its visual
    // offers (GL_FRAMEBUFFER_SRGB stays off).
    if (encoding == GL_SRGB && fbo != 0)
        return PresentTargetKind::Srgb8;
    return PresentTargetKind::Unorm8;
}

void Presenter::rememberTarget(unsigned fbo) {
    std::lock_guard lock(m_mutex);
    m_knownTarget = fbo;
    // draw uses this cached kind only while targetFbo equals m_knownTarget; any other framebuffer
    // is queried afresh.
    m_knownTargetKind = targetKind(fbo);
    m_targetKnown = true;
}

void Presenter::forgetTarget() {
    std::lock_guard lock(m_mutex);
    m_targetKnown = false;
}

bool Presenter::draw(unsigned frame, unsigned reference, unsigned targetFbo, int viewportWidth,
                     int viewportHeight, int displayWidth, int displayHeight, float edrHeadroom) {
    if (m_program == 0 || frame == 0)
        return false;
    std::lock_guard lock(m_mutex);
    int frameW = 0, frameH = 0;
    // A name without level-0 storage reports a zero size and the frame is skipped.
    if (!textureSize(frame, frameW, frameH))
        return false;  // not a texture with storage: skip the frame

    // Settings are read at every draw, so preset changes take effect on the next frame.
    const Settings& settings = Settings::instance();
    PresentInputs in;
    in.viewportWidth = viewportWidth;
    in.viewportHeight = viewportHeight;
    in.displayWidth = displayWidth;
    in.displayHeight = displayHeight;
    in.frameWidth = frameW;
    in.frameHeight = frameH;
    in.edrHeadroom = edrHeadroom;
    in.target =
        m_targetKnown && targetFbo == m_knownTarget ? m_knownTargetKind : targetKind(targetFbo);
    in.compareMode = m_compareMode;
    in.zoom = m_zoom;
    in.panX = m_pan[0];
    in.panY = m_pan[1];
    in.clarityOn = settings.clarityPreset != ClarityPreset::Off;
    in.colorOn = settings.colorPreset != ColorPreset::Off;
    in.sharpenStrength = settings.sharpenStrength;
    in.vibranceStrength = settings.vibranceStrength;
    in.contrastStrength = settings.contrastStrength;
    in.brightnessBoost = settings.brightnessBoost;
    // Compares the viewport with the frame's texel size, not its display size: a 1920x1080
    // viewport and a 1280x720 frame give true.
    m_upscaled = std::max(viewportWidth, 1) > frameW || std::max(viewportHeight, 1) > frameH;
    drawWithUniforms(frame, reference, targetFbo, makePresentUniforms(in));
    return true;
}

void Presenter::drawWithUniforms(unsigned frame, unsigned reference, unsigned targetFbo,
                                 const PresentUniforms& uniforms) {
    if (m_program == 0 || frame == 0)
        return;
    std::lock_guard lock(m_mutex);
    m_frameTexture = frame;
    // Without a reference, the compare view's left half shows the frame itself.
    m_referenceTexture = reference ? reference : frame;

    GLint previousFbo = 0;
    GLint previousViewport[4] = {0, 0, 0, 0};
    // Only the draw framebuffer and viewport are restored at the end; blend, depth, cull, scissor
    // and sRGB stay disabled and the program is left at 0.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFbo);
    glGetIntegerv(GL_VIEWPORT, previousViewport);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFbo);
    glViewport(0, 0, static_cast<GLsizei>(uniforms.viewportSize[0]),
               static_cast<GLsizei>(uniforms.viewportSize[1]));
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    glBindBuffer(GL_UNIFORM_BUFFER, m_uniformBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(PresentUniforms), &uniforms);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_uniformBuffer);

    // programFor may compile here, before glUseProgram; when it returns 0 the full program draws
    // instead.
    const unsigned variantProgram = programFor(
        m_forcedVariant >= 0 ? static_cast<unsigned>(m_forcedVariant) : presenterVariant(uniforms));
    glUseProgram(variantProgram ? variantProgram : m_program);
    glBindVertexArray(m_vertexArray);
    // The bars are black whatever the frame holds: cleared, not shaded, so that software
    // GL runs the shader over the picture's pixels only.
    const PictureBounds bounds = pictureBounds(uniforms);
    if (!bounds.whole) {
        const int width = static_cast<int>(uniforms.viewportSize[0]);
        const int height = static_cast<int>(uniforms.viewportSize[1]);
        glEnable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        // GL counts rows from the bottom.
        const int bandBottom = height - bounds.bottom, bandTop = height - bounds.top;
        const int bars[4][4] = {
            {0, bandTop, width, height - bandTop},
            {0, 0, width, bandBottom},
            {0, bandBottom, bounds.left, bandTop - bandBottom},
            {bounds.right, bandBottom, width - bounds.right, bandTop - bandBottom}};
        for (const auto& bar : bars) {
            // A bar with no width or height, such as the side bars of a letterbox, is skipped.
            if (bar[2] <= 0 || bar[3] <= 0)
                continue;
            glScissor(bar[0], bar[1], bar[2], bar[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The scissor is left on the picture band so the triangle shades only those pixels.
        glScissor(bounds.left, bandBottom, bounds.right - bounds.left, bandTop - bandBottom);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_frameTexture);
    glBindSampler(0, m_sampler);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_referenceTexture);
    glBindSampler(1, m_sampler);
    // The frame again for reads of single texels.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, m_frameTexture);
    glBindSampler(2, m_pointSampler);
    // The vertex array has no attributes set up here; the three vertices must come from the vertex
    // shader alone. When the band is empty the bars already cover the whole viewport.
    if (bounds.right > bounds.left && bounds.bottom > bounds.top)
        glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_SCISSOR_TEST);

    // Unbind so that no ring texture stays attached to this context's state.
    glBindTexture(GL_TEXTURE_2D, 0);
    // Unit 2 is still active, so the line above cleared unit 2's texture; units 1 and 0 follow.
    glBindSampler(2, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(1, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(0, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
}

// Zoom and pan setters take no lock.
void Presenter::setZoom(float zoom) {
    m_zoom = std::clamp(zoom, 1.0f, 4.0f);
    clampPan();
}

void Presenter::clampPan() {
    // Zoom at or within 0.001 of 1 resets the pan to the centre.
    if (m_zoom <= 1.001f) {
        m_pan[0] = m_pan[1] = 0.0f;
        return;
    }
    // Example: zoom 2 gives a limit of 0.25 picture widths, zoom 4 gives 0.375.
    const float limit = std::max(0.0f, 0.5f - 0.5f / m_zoom);
    m_pan[0] = std::clamp(m_pan[0], -limit, limit);
    m_pan[1] = std::clamp(m_pan[1], -limit, limit);
}

void Presenter::addPan(float dx, float dy) {
    m_pan[0] += dx;
    m_pan[1] += dy;
    clampPan();
}

// No clampPan needed: zoom 1 and pan 0 are already in range.
void Presenter::resetView() {
    m_zoom = 1.0f;
    m_pan[0] = m_pan[1] = 0.0f;
}

void Presenter::releaseFrames() {
    // Taken under the lock so this cannot interleave with a draw binding those textures.
    std::lock_guard lock(m_mutex);
    m_frameTexture = 0;
    m_referenceTexture = 0;
}
