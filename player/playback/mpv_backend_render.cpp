// The renderer: libmpv's OpenGL renderer draws each frame straight into the next
// history-ring texture, on a render thread with a context shared with the window's, or in
// the window's frame loop on the window's own context. With a render thread a fence
// completes each frame before it is published, and the window's fences complete its reads
// of a slot before the slot is written again; on one context the GL orders both.

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/debug_log.h"
#include "core/text_utils.h"
#include "platform/gl.h"
#include "platform/gl_context.h"
#include "playback/mpv_backend.h"
#include "playback/mpv_backend_detail.h"
#include "playback/presenter.h"
#include "playback/ring_slot_gate.h"

using namespace mpv_backend_detail;

namespace {

constexpr GLuint64 kFenceTimeoutNs = 1'000'000'000;

enum RenderLog { kLogSkipMedia, kLogSkipSize, kLogSkipAlloc, kLogSkipSlot, kLogRenderFail };

void* getGlProcAddress(void* context, const char* name) {
    if (!context)
        return nullptr;
    return static_cast<platform::GlContext*>(context)->procAddress(name);
}

}  // namespace

namespace {

mpv_render_context* makeRenderContext(mpv_handle* mpv, platform::GlContext* context) {
    mpv_opengl_init_params glInit{&getGlProcAddress, context};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context* made = nullptr;
    if (mpv_render_context_create(&made, mpv, params) < 0)
        return nullptr;
    return made;
}

}  // namespace

bool MpvBackend::createRenderContext(platform::GlContext* context) {
    m_renderContext = makeRenderContext(m_mpv, context);
    if (!m_renderContext)
        return false;
    mpv_render_context_set_update_callback(m_renderContext, &MpvBackend::onMpvRenderUpdate, this);
    return true;
}

void MpvBackend::renderThreadMain(MpvBackend* self, std::shared_ptr<RenderStart> start) {
    nameThisThread("playback/render");
    if (start->hook)
        start->hook();
    {
        std::lock_guard lock(start->mutex);
        if (start->abandoned)
            return;
    }
    // A driver may hang here; the backend then gives up on this thread and it owns what it
    // made.
    std::unique_ptr<platform::GlContext> gl =
        platform::GlContext::createShared(start->share, *start->surface);
    const bool current = gl && gl->makeCurrent();
    mpv_render_context* context = current ? makeRenderContext(start->mpv, gl.get()) : nullptr;
    {
        std::lock_guard lock(start->mutex);
        if (start->abandoned) {
            // The backend is gone or going: leave everything as it is, the process ends.
            (void)gl.release();
            return;
        }
        start->done = true;
        start->ok = context != nullptr;
        if (start->ok) {
            self->m_renderGl = std::move(gl);
            self->m_renderContext = context;
            mpv_render_context_set_update_callback(context, &MpvBackend::onMpvRenderUpdate, self);
        } else if (gl) {
            gl->doneCurrent();
        }
    }
    start->cv.notify_all();
    if (start->ok)
        self->renderLoop();
}

void MpvBackend::freeRenderContext() {
    if (!m_renderContext)
        return;
    mpv_render_context_set_update_callback(m_renderContext, nullptr, nullptr);
    mpv_render_context_free(m_renderContext);
    m_renderContext = nullptr;
}

bool MpvBackend::renderFromFrameLoop() {
    if (!m_options.renderOnFrameLoop || !m_renderContext)
        return false;
    {
        std::lock_guard lock(m_renderMutex);
        if (!m_frameAvailable.load())
            return false;
        m_frameAvailable.store(false);
    }
    freeRetired(false);
    return renderPass();
}

void MpvBackend::frameSwapped(bool swapped) {
    const bool playing = m_playing.load() && m_hasMedia.load();
    if (!swapped && m_options.renderOnFrameLoop && m_renderContext)
        freeRetired(false);  // hidden: nothing is drawn, old ring textures still go
    if (swapped) {
        if (m_options.renderOnFrameLoop) {
            reportSwapIfRendered();
        } else {
            {
                std::lock_guard lock(m_renderMutex);
                m_swaps.fetch_add(1);
            }
            m_renderCv.notify_one();
        }
    }
    // The rule looks at the swaps of a playing loop only; anything else breaks the run.
    if (!swapped || !playing || !m_wasPlaying.load()) {
        m_syncRule.interrupt();
        if (swapped && playing)
            m_syncRule.onSwap(m_displayHz.load());  // the first swap of a new run
    } else {
        // A render thread keeps the loop's refresh however long libmpv draws: its draws
        // count as well.
        const uint64_t renders = m_renders.load();
        const bool rendered = renders != m_rendersSeen;
        m_rendersSeen = renders;
        bool changed = m_syncRule.onSwap(m_displayHz.load());
        if (rendered && !changed)
            changed = m_syncRule.onRender(m_lastRenderSec.load(), m_displayHz.load());
        if (changed) {
            m_displaySyncWanted.store(m_syncRule.active());
            wakeEventThread();
        }
    }
    m_wasPlaying.store(playing && swapped);
}

void MpvBackend::reportSwapIfRendered() {
    // One report per frame libmpv drew: when the window showed it in display sync, else once
    // it is drawn into the ring.
    if (!m_renderContext || !m_renderedSinceSwap)
        return;
    m_renderedSinceSwap = false;
    mpv_render_context_report_swap(m_renderContext);
}

void MpvBackend::renderLoop() {
    while (!m_quit.load()) {
        bool frame = false, swapped = false;
        {
            std::unique_lock lock(m_renderMutex);
            waitForFrame(lock);
            frame = m_frameAvailable.exchange(false);
            const uint64_t swaps = m_swaps.load();
            swapped = swaps != m_swapsSeen;
            m_swapsSeen = swaps;
        }
        if (m_quit.load())
            break;
        freeRetired(false);
        // The window's swap comes first: libmpv times the next frame by it.
        if (swapped)
            reportSwapIfRendered();
        if (frame)
            renderPass();
    }

    dropRing(true);
    freeRetired(true);
    freeRenderContext();
    glFinish();
    m_renderGl->doneCurrent();
    m_renderGl.reset();
}

bool MpvBackend::waitForFrame(std::unique_lock<std::mutex>& lock) {
    // No time limit: every wake-up is stored under this mutex, and a paused player
    // should wake no thread; only textures waiting to be freed bring one back.
    auto woken = [this] {
        return m_quit.load() || m_frameAvailable.load() || m_swaps.load() != m_swapsSeen;
    };
    if (m_retired.empty()) {
        m_renderCv.wait(lock, woken);
        return true;
    }
    return m_renderCv.wait_for(lock, std::chrono::duration<double>(kRetiredLimitSec), woken);
}

void MpvBackend::skipFrame() {
    if (!m_renderContext)
        return;
    int skip = 1;
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(m_renderContext, params);
}

bool MpvBackend::slotPinned(int index) const {
    return m_pinnedSlots[0] == index || m_pinnedSlots[1] == index || m_capturePin == index;
}

void MpvBackend::setPins(int a, int b) {
    m_pinnedSlots[0] = a;
    m_pinnedSlots[1] = b;
}

void MpvBackend::defineFrameTexture(int width, int height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void MpvBackend::forgetRingLocked(RingForget scope) {
    m_lastFrame = {};
    m_lastOriginal = {};
    if (scope == RingForget::Picks) {
        m_pacer.reset();
        return;
    }
    m_previousSlot = m_latestSlot = -1;
    if (scope == RingForget::Frames) {
        m_pacer.reset();
        return;
    }
    m_ringGeneration.fetch_add(1);
    for (HistorySlot& slot : m_history) {
        const uint64_t generation = slot.generation + 1;
        slot = HistorySlot{};
        slot.generation = generation;
    }
    setPins(-1, -1);
    m_capturePin = -1;
    m_ringWidth = m_ringHeight = 0;
    m_pacer.ringReset();
}

MpvBackend::WriteSlot MpvBackend::claimWriteSlot() {
    // The next slot after the newest, passing over slots the window may still read.
    WriteSlot out;
    std::lock_guard lock(m_ringMutex);
    const int start = (m_latestSlot + 1) % kRingSlots;
    for (int i = 0; i < kRingSlots && out.index < 0; ++i) {
        const int candidate = (start + i) % kRingSlots;
        if (candidate != m_latestSlot && !slotPinned(candidate))
            out.index = candidate;
    }
    if (out.index >= 0) {
        HistorySlot& slot = m_history[static_cast<size_t>(out.index)];
        out.fbo = slot.fbo;
        out.generation = slot.generation;
        out.readFence = slot.readFence;
        slot.readFence = nullptr;
        // Being rewritten: it can no longer serve as the frame before the newest.
        if (m_previousSlot == out.index)
            m_previousSlot = -1;
    }
    out.width = m_ringWidth;
    out.height = m_ringHeight;
    return out;
}

bool MpvBackend::waitForSlotReaders(WriteSlot& claimed) {
    void* readFence = std::exchange(claimed.readFence, nullptr);
    if (readFence && !m_options.renderOnFrameLoop) {
        // The window's draws that read this slot come first. A client wait: software GL
        // does not order a server wait against another context's rasteriser threads.
        const GLenum waited = glClientWaitSync(static_cast<GLsync>(readFence), 0, kFenceTimeoutNs);
        if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
            // Still being read (or the wait failed): the slot keeps its fence and this
            // frame is skipped rather than drawn over a picture on screen.
            {
                std::lock_guard lock(m_ringMutex);
                HistorySlot& slot = m_history[static_cast<size_t>(claimed.index)];
                if (slot.fbo == claimed.fbo && slot.generation == claimed.generation &&
                    !slot.readFence)
                    std::swap(slot.readFence, readFence);
            }
            deleteFence(readFence);
            renderLogThrottled(kLogSkipSlot,
                               "MpvBackend::renderLoop skip: read fence " + std::to_string(waited));
            return false;
        }
    }
    deleteFence(readFence);
    return true;
}

void MpvBackend::prepareRing() {
    if (!m_ringWanted.exchange(false) || !m_hasMedia.load() || m_awaitingFileLoaded.load())
        return;
    const int width = m_videoWidth.load();
    const int height = m_videoHeight.load();
    // A failure here is retried, and logged, by the first frame's pass.
    if (width > 0 && height > 0)
        ensureHistoryRingAllocated(width, height);
}

bool MpvBackend::renderPass() {
    // The size is known a while before libmpv hands over the first frame (it still starts
    // the audio and times that frame): the allocation of four stream-sized slots, tens of
    // milliseconds on software GL, is done in that wait instead of in front of the frame.
    prepareRing();
    if (!m_renderContext || !(mpv_render_context_update(m_renderContext) & MPV_RENDER_UPDATE_FRAME))
        return false;
    if (!m_hasMedia.load() || m_awaitingFileLoaded.load()) {
        renderLogThrottled(kLogSkipMedia, std::string("MpvBackend::renderLoop skip: ") +
                                              (m_awaitingFileLoaded.load() ? "awaitingFileLoaded"
                                                                           : "!m_hasMedia"));
        skipFrame();
        return false;
    }
    // The event thread reads the size on libmpv's reconfiguration; no libmpv call here.
    const int width = m_videoWidth.load();
    const int height = m_videoHeight.load();
    if (width <= 0 || height <= 0) {
        renderLogThrottled(kLogSkipSize, "MpvBackend::renderLoop skip: targetW/H<=0");
        skipFrame();
        return false;
    }
    if (!ensureHistoryRingAllocated(width, height)) {
        renderLogThrottled(kLogSkipAlloc,
                           "MpvBackend::renderLoop skip: ensureHistoryRingAllocated failed");
        skipFrame();
        return false;
    }

    WriteSlot slot = claimWriteSlot();
    // A slot not made yet (the ring's first frames) is made now.
    if (slot.index >= 0 && slot.fbo == 0 && fillSlot(slot.index)) {
        std::lock_guard lock(m_ringMutex);
        const HistorySlot& made = m_history[static_cast<size_t>(slot.index)];
        slot.fbo = made.fbo;
        slot.generation = made.generation;
    }
    if (slot.index < 0 || slot.fbo == 0 || slot.width <= 0 || slot.height <= 0) {
        deleteFence(slot.readFence);
        renderLogThrottled(kLogSkipSlot, "MpvBackend::renderLoop skip: !writeSlotTex");
        skipFrame();
        return false;
    }
    if (!waitForSlotReaders(slot)) {
        skipFrame();
        return false;
    }
    const int index = slot.index;
    const unsigned fbo = slot.fbo;
    const uint64_t generation = slot.generation;
    const int ringW = slot.width, ringH = slot.height;

    mpv_opengl_fbo target{static_cast<int>(fbo), ringW, ringH, GL_RGBA16F};
    // libmpv's FBO output already has the picture's top in the texture's first row.
    int flip = 0;
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    const double renderStart = monotonicSeconds();
    const int rc = mpv_render_context_render(m_renderContext, params);
    const double renderEnd = monotonicSeconds();
    if (rc < 0) {
        std::fprintf(stderr, "[KirunMpv] mpv_render_context_render failed: rc=%d\n", rc);
        renderLogThrottled(kLogRenderFail, "MpvBackend::renderLoop rcRender=" + std::to_string(rc) +
                                               " fbo=" + std::to_string(fbo) + " size=" +
                                               std::to_string(ringW) + "x" + std::to_string(ringH));
        return false;
    }
    m_renderedSinceSwap = true;
    // On the media clock libmpv times its frames itself: told of a swap only once the
    // window shows the frame, its next frame would wait for the window's pass and come
    // late (and be dropped). Only the display-synchronised mode counts the window's swaps.
    if (!m_displaySyncWanted.load())
        reportSwapIfRendered();
    if (renderEnd - renderStart > 0.1)
        std::fprintf(stderr,
                     "[KirunMpv] mpv_render_context_render latency warning: %.2f ms (%dx%d)\n",
                     (renderEnd - renderStart) * 1000.0, ringW, ringH);
    // A slot is published only once it holds the complete frame, so the window may read
    // it at once from its own context.
    bool complete = true;
    if (!m_options.renderOnFrameLoop) {
        GLsync written = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        const GLenum waited =
            glClientWaitSync(written, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
        glDeleteSync(written);
        // An unfinished frame is never published: the window could read half of it.
        complete = waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED;
        if (!complete)
            renderLogThrottled(kLogRenderFail,
                               "MpvBackend::renderLoop frame fence " + std::to_string(waited));
    }
    const double now = monotonicSeconds();
    // libmpv draws straight into the slot; the figure is the wait for that draw to finish.
    m_renderFenceWaitMs.store(std::max(0.0, (now - renderEnd) * 1000.0));
    // The rule's cost of a draw: with a fence, most of the drawing happens in its wait.
    m_lastRenderSec.store(now - renderStart);
    m_renders.fetch_add(1);

    bool published = false;
    {
        std::lock_guard lock(m_ringMutex);
        HistorySlot& slot = m_history[static_cast<size_t>(index)];
        if (complete && slot.fbo == fbo && slot.generation == generation && m_ringWidth == ringW) {
            slot.generation += 1;
            slot.seq = ++m_frameSeq;
            m_previousSlot = m_latestSlot;
            m_latestSlot = index;
            published = true;
        }
    }
    if (published)
        m_publishedCv.notify_all();
    if (published && !m_playing.load() && !m_options.renderOnFrameLoop)
        invalidateWindow();
    return published;
}

std::pair<int, int> MpvBackend::ringSizeFor(int width, int height) {
    return {std::clamp(width + width % 2, 2, 3840), std::clamp(height + height % 2, 2, 2160)};
}

MpvBackend::Scalers MpvBackend::scalersFor(bool softwareGl, int width, int height) {
    if (softwareGl && ringSizeFor(width, height) == std::pair{width, height})
        return {"bilinear", "bilinear"};
    return {"spline36", "mitchell"};
}

bool MpvBackend::makeSlot(int width, int height, size_t index, HistorySlot& slot) {
    if (!playback::ringSlotAllowed(index, width, height))
        return false;
    glGenTextures(1, &slot.texture);
    glBindTexture(GL_TEXTURE_2D, slot.texture);
    defineFrameTexture(width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &slot.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, slot.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot.texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    bool ok = status == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) {
        char text[128];
        std::snprintf(text, sizeof text, "ring slot %zu incomplete: status=0x%X (%dx%d)", index,
                      status, width, height);
        std::fprintf(stderr, "[KirunMpv] %s\n", text);
        debugLog(std::string("MpvBackend::ensureHistoryRingAllocated FAIL ") + text);
    } else {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (ok && glGetError() == GL_NO_ERROR)
        return true;
    if (slot.fbo)
        glDeleteFramebuffers(1, &slot.fbo);
    if (slot.texture)
        glDeleteTextures(1, &slot.texture);
    slot = HistorySlot{};
    return false;
}

bool MpvBackend::fillSlot(int index) {
    int width = 0, height = 0;
    uint64_t ring = 0;
    {
        std::lock_guard lock(m_ringMutex);
        if (m_history[static_cast<size_t>(index)].texture != 0)
            return true;
        width = m_ringWidth;
        height = m_ringHeight;
        ring = m_ringGeneration.load();
    }
    HistorySlot made{};
    if (width <= 0 || height <= 0 || !makeSlot(width, height, static_cast<size_t>(index), made))
        return false;
    {
        std::lock_guard lock(m_ringMutex);
        HistorySlot& slot = m_history[static_cast<size_t>(index)];
        // Only into the ring it was made for.
        if (m_ringGeneration.load() == ring && slot.texture == 0) {
            slot.texture = made.texture;
            slot.fbo = made.fbo;
            return true;
        }
    }
    glDeleteFramebuffers(1, &made.fbo);
    glDeleteTextures(1, &made.texture);
    return false;
}

bool MpvBackend::ensureHistoryRingAllocated(int width, int height) {
    std::tie(width, height) = ringSizeFor(width, height);
    int oldW = 0, oldH = 0;
    {
        std::lock_guard lock(m_ringMutex);
        if (width == m_ringWidth && height == m_ringHeight && m_history[0].texture != 0) {
            // A file opened into a ring of its size: its engine is asked for all the same.
            if (m_engineAskOnFrame.exchange(false))
                requestEngineSize(width, height);
            return true;
        }
        oldW = m_ringWidth;
        oldH = m_ringHeight;
    }
    debugLog("MpvBackend::ensureHistoryRingAllocated realloc " + std::to_string(oldW) + "x" +
             std::to_string(oldH) + " -> " + std::to_string(width) + "x" + std::to_string(height));
    dropRing(false);

    // The first slot only: the first frame waits for nothing more. The others are made when
    // the first frames claim them (renderPass), a slot of a 2160p ring taking about a tenth
    // of a second on software GL.
    HistorySlot first{};
    if (!makeSlot(width, height, 0, first))
        return false;
    // The cleared texture must be complete before the window may sample it.
    glFinish();
    {
        std::lock_guard lock(m_ringMutex);
        for (size_t i = 0; i < m_history.size(); ++i) {
            HistorySlot made = i == 0 ? first : HistorySlot{};
            made.generation = m_history[i].generation + 1;
            m_history[i] = made;
        }
        m_ringWidth = width;
        m_ringHeight = height;
    }
    m_engineAskOnFrame.store(false);
    requestEngineSize(width, height);
    debugLog("MpvBackend::ensureHistoryRingAllocated OK " + std::to_string(width) + "x" +
             std::to_string(height) + " fbo=" + std::to_string(first.fbo));
    return true;
}

void MpvBackend::dropRing(bool deleteNow) {
    std::array<HistorySlot, kRingSlots> taken{};
    const uint64_t picks = m_pickCount.load();
    {
        std::lock_guard lock(m_ringMutex);
        taken = m_history;
        forgetRingLocked(RingForget::Slots);
    }
    if (m_presenter)
        m_presenter->releaseFrames();
    if (m_motionEngine)
        m_motionEngine->forgetPairsAndFlows();
    for (HistorySlot& slot : taken) {
        deleteFence(slot.readFence);
        if (slot.fbo)
            glDeleteFramebuffers(1, &slot.fbo);
        if (!slot.texture)
            continue;
        if (deleteNow) {
            glDeleteTextures(1, &slot.texture);
        } else {
            // The window may be drawing the frame it picked last: keep the name alive
            // until it has picked again.
            m_retired.push_back({slot.texture, picks, monotonicSeconds()});
        }
    }
}

void MpvBackend::freeRetired(bool all) {
    const uint64_t picks = m_pickCount.load();
    const double now = monotonicSeconds();
    auto gone = std::remove_if(m_retired.begin(), m_retired.end(), [&](RetiredTexture& r) {
        // Past the limit the window's draw of it is long done; GL keeps a texture that is
        // still bound alive anyway.
        if (!all && picks <= r.pickCount + 1 && now - r.retiredAt < kRetiredLimitSec)
            return false;
        glDeleteTextures(1, &r.texture);
        return true;
    });
    m_retired.erase(gone, m_retired.end());
}
