/*
 * Drives one libmpv core for the player. It creates the core with its options, subscribes to
 * properties, and starts an event thread, a folder-scan thread and, when a motion engine is ready,
 * an engine-request thread. Rendering runs either on a render thread with its own context or in
 * the window's frame loop. libmpv's wake-up callback and option requests set flags under
 * m_eventMutex. The event thread then drains libmpv's events and turns property changes into
 * atomics and into media info guarded by m_mediaInfoMutex, which the window's thread reads. Render
 * updates set m_frameAvailable under m_renderMutex. Shutdown sets m_quit, stops the core, wakes
 * every waiter, joins the threads and then frees ring and engine state.
 */
#include "playback/mpv_backend.h"

#include <mpv/client.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/compute.h"
#include "platform/gl.h"
#include "platform/gl_context.h"
#include "platform/text.h"
#include "playback/mpv_backend_detail.h"
#include "playback/mpv_log_sink.h"
#include "playback/presenter.h"

using namespace mpv_backend_detail;

namespace {

std::string mpvErrorText(int code) {
    // mpv_error_string can return null here, so "unknown" stands in for the text.
    const char* text = mpv_error_string(code);
    return text ? text : "unknown";
}

}  // namespace

std::wstring mpvLogFilePath() {
    // The static initialiser runs once per process, on the first call, so old logs are pruned once
    // and every later call returns the same stamped path.
    static const std::wstring path = [] {
        const std::wstring& folder = logsDirectory();
        pruneOldLogFiles(folder, L"kirun_mpv_*.log");
        return folder + L"/kirun_mpv_" + logFileStamp() + L".log";
    }();
    return path;
}

// --- construction, start and stop

MpvBackend::MpvBackend() : m_syncRule(monotonicSeconds), m_pacer(monotonicSeconds) {}

MpvBackend::~MpvBackend() {
    // Shutdown also runs after a failed initialize, so it checks each thread for joinable and the
    // handle for null before using them.
    shutdown();
}

void MpvBackend::onMpvWakeup(void* context) {
    // Called by libmpv on one of its own threads; it only stores a flag and notifies, and makes no
    // libmpv call.
    auto* self = static_cast<MpvBackend*>(context);
    if (!self)
        return;
    {
        // Stored under the waiter's mutex: the wake-up cannot fall between its check and
        // its sleep.
        std::lock_guard lock(self->m_eventMutex);
        self->m_eventPending.store(true);
    }
    self->m_eventCv.notify_one();
}

void MpvBackend::wakeEventThread() {
    {
        std::lock_guard lock(m_eventMutex);
        // applyOptionRequests runs on the event thread, so setDisplayRate and presenterPassCost
        // reach libmpv only through this flag.
        m_optionsDirty.store(true);
    }
    m_eventCv.notify_one();
}

void MpvBackend::onMpvRenderUpdate(void* context) {
    auto* self = static_cast<MpvBackend*>(context);
    if (!self)
        return;
    // Wakes the renderer on every update, whichever thread renders.
    self->signalFrameAvailable();
    // The frame loop runs by itself while playing; paused, it draws when asked to.
    if (self->m_options.renderOnFrameLoop && !self->m_playing.load())
        self->invalidateWindow();
}

bool MpvBackend::initialize(platform::GlContext* windowContext, Presenter* presenter,
                            BackendHost host, BackendOptions options) {
    // A second call while a core exists is refused, because m_mpv is already set.
    if (!windowContext || !presenter || m_mpv)
        return false;
    m_shareContext = windowContext;
    m_presenter = presenter;
    m_host = std::move(host);
    m_options = std::move(options);
    // The same 1..1000 range as setDisplayRate, so m_appliedDisplayHz and later requests compare
    // like values.
    m_displayHz.store(std::clamp(m_options.displayHz, 1.0, 1000.0));
    if (!m_options.renderOnFrameLoop) {
        // The offscreen surface exists only for the render-thread mode, where the render thread
        // makes its context current on it.
        m_offscreen = platform::GlOffscreenSurface::create();
        if (!m_offscreen)
            return false;
    }
    // Software GL (llvmpipe) intermittently turns libmpv's spline36 chroma scaling into a
    // black picture for the whole file; bilinear chroma is exact enough there. Read on the
    // window's context, current here.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_softwareGl =
        renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));

    // The renderer check runs first because createCore picks the chroma scaler from it.
    if (!createCore(m_softwareGl))
        return false;
    observeProperties();
    mpv_set_wakeup_callback(m_mpv, &MpvBackend::onMpvWakeup, this);

    if (m_options.tensorRtCapable) {
        // The injected factory, when set, replaces the default engine.
        m_motionEngine = m_options.makeMotionEngine ? m_options.makeMotionEngine()
                                                    : std::make_unique<motion::MotionEngine>();
        m_engineInitialised = m_motionEngine && m_motionEngine->init(true, L"");
        if (m_motionEngine)
            debugLog("MpvBackend::initialize motion engine: " +
                     wideToUtf8(m_motionEngine->statusText()));
        // The pair worker exists only with an engine that initialised, so aiShowing and the name
        // checks see a null worker otherwise.
        if (m_engineInitialised)
            m_pairWorker = std::make_unique<motion::InterpolationWorker>(
                motion::engineCalls(*m_motionEngine), monotonicSeconds);
    }
    // This path is taken when the engine is unsupported or failed to initialise; libmpv's own
    // blending takes its place.
    if (!m_engineInitialised) {
        m_usingMpvInterpolation = true;
        // The blending runs in the display-synchronised mode, entered by the event thread
        // once the frame loop has shown that it keeps the refresh; until then the media
        // clock leads.
        mpv_set_option_string(m_mpv, "video-sync", "audio");
        mpv_set_option_string(m_mpv, "interpolation", "no");
        mpv_set_option_string(m_mpv, "tscale", "oversample");
    }
    // libmpv learns no refresh rate from a render-API client; without one the blending
    // stays off, so give it the display's.
    const std::string hz = platform::formatDouble(m_displayHz.load(), 3);
    mpv_set_option_string(m_mpv, "override-display-fps", hz.c_str());
    // Recorded as applied so that applyOptionRequests sends the rate again only when it changes.
    m_appliedDisplayHz = m_displayHz.load();
    // 0 matches the video-sync "audio" set above, so the first entry of the mode is seen as a
    // change.
    m_appliedDisplaySync = 0;
    m_displaySyncWanted.store(false);
    // A fresh rule with no costs, swaps or leaves. It may enter only on the libmpv-blending path,
    // so with the engine active() stays false.
    m_syncRule = DisplaySyncRule(monotonicSeconds);
    m_syncRule.setAllowed(m_usingMpvInterpolation);

    // Cleared before any worker starts, since every loop returns as soon as it reads true.
    m_quit.store(false);
    {
        std::lock_guard lock(m_engineRequestMutex);
        // Drops a request left from an earlier run, so the engine thread does not build for a
        // stale size.
        m_requestedWidth = m_requestedHeight = 0;
        m_engineRequestPending = false;
    }
    debugLog(std::string("MpvBackend::initialize renderer ") +
             (m_options.renderOnFrameLoop ? "in the frame loop" : "on a render thread") +
             (renderer ? std::string(" on ") + renderer : std::string()));
    if (m_options.renderOnFrameLoop) {
        if (m_options.renderStartHook)
            m_options.renderStartHook();
        // In this mode the render context is made on the calling thread with the window's context
        // current. On failure, shutdown destroys the core already created.
        if (!createRenderContext(m_shareContext)) {
            debugLog("MpvBackend::initialize render context could not be made");
            shutdown();
            return false;
        }
        startWorkers();
        return true;
    }
    // On failure or timeout the workers are never started; shutdown undoes what was made.
    if (!startRenderThread()) {
        shutdown();
        return false;
    }
    startWorkers();
    return true;
}

bool MpvBackend::createCore(bool softwareGl) {
    m_mpv = mpv_create();
    if (!m_mpv)
        return false;
    // An empty option string means the per-run log file from mpvLogFilePath.
    const std::string logFile =
        m_options.logFile.empty() ? wideToUtf8(mpvLogFilePath()) : m_options.logFile;
    // Values are strings so some can come from the options. An empty one is skipped below and
    // leaves libmpv's default, which is how audioOutput falls back.
    const std::pair<const char*, std::string> kOptions[] = {
        {"vo", "libmpv"},
        // The Windows decoder list is refused by this libmpv; auto-safe is its safe subset.
        {"hwdec", "auto-safe"},
        {"keepaspect", "no"},
        {"keep-open", "yes"},
        // Default audio output here (PulseAudio/PipeWire/ALSA); tests pass "null".
        {"ao", m_options.audioOutput},
        {"audio-buffer", "0.3"},
        {"demuxer-max-bytes", "134217728"},
        {"demuxer-max-back-bytes", "67108864"},
        {"hr-seek-framedrop", "yes"},
        {"volume-max", "300"},
        {"audio-pitch-correction", "yes"},
        {"sid", "auto"},
        {"sub-visibility", "no"},
        {"osd-level", "0"},
        {"cscale", softwareGl ? "bilinear" : "spline36"},
        {"hdr-compute-peak", "yes"},
        {"tone-mapping", "spline"},
        {"terminal", "no"},
        {"msg-level", "all=warn"},
        // Without this libmpv presents frames up to 50 ms early when it may not block.
        {"video-timing-offset", "0"},
        // The statistics page and the console are drawn by libmpv's own on-screen display,
        // which this player never shows: each would hold a script thread and a subtitle
        // renderer for nothing.
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
    };
    for (const auto& [name, value] : kOptions) {
        if (value.empty())
            continue;
        mpv_set_option_string(m_mpv, name, value.c_str());
    }
    // Until a stream says otherwise its ring is of its own size.
    m_appliedScalers = scalersFor(softwareGl, 2, 2);
    // Set as options before mpv_initialize; later changes go through mpv_set_property_string in
    // publishVideoSize.
    mpv_set_option_string(m_mpv, "scale", m_appliedScalers.scale);
    mpv_set_option_string(m_mpv, "dscale", m_appliedScalers.dscale);
    // Its log comes to us as events, so it is redacted, private and capped.
    m_logSink = std::make_unique<MpvLogSink>(logFile);
    mpv_request_log_messages(m_mpv, MpvLogSink::kLevel);
    if (mpv_initialize(m_mpv) < 0) {
        // m_mpv is nulled after destroying it so that shutdown does not terminate it a second
        // time.
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return false;
    }
    return true;
}

void MpvBackend::observeProperties() {
    const std::pair<const char*, mpv_format> kObserved[] = {
        {"time-pos", MPV_FORMAT_DOUBLE},
        {"duration", MPV_FORMAT_DOUBLE},
        {"pause", MPV_FORMAT_FLAG},
        {"eof-reached", MPV_FORMAT_FLAG},
        {"sub-text", MPV_FORMAT_STRING},
        {"video-params/w", MPV_FORMAT_INT64},
        {"video-params/h", MPV_FORMAT_INT64},
        {"video-params/dw", MPV_FORMAT_INT64},
        {"video-params/dh", MPV_FORMAT_INT64},
        {"video-params/rotate", MPV_FORMAT_INT64},
        {"container-fps", MPV_FORMAT_DOUBLE},
        {"estimated-vf-fps", MPV_FORMAT_DOUBLE},
        {"hwdec-current", MPV_FORMAT_STRING},
        {"track-list", MPV_FORMAT_NODE},
        {"frame-drop-count", MPV_FORMAT_INT64},
        {"decoder-frame-drop-count", MPV_FORMAT_INT64},
    };
    // Reply ids start at 1 in table order. onPropertyChange matches by name, so neither the ids
    // nor their order matter to it.
    uint64_t id = 1;
    for (const auto& [name, format] : kObserved)
        mpv_observe_property(m_mpv, id++, name, format);
}

// Starts the render thread on its own context and waits, bounded, for its render context.
bool MpvBackend::startRenderThread() {
    // Shared with the thread so that, after a timeout here, the thread still holds a valid
    // RenderStart to report into.
    auto start = std::make_shared<RenderStart>();
    start->hook = m_options.renderStartHook;
    start->share = m_shareContext;
    start->surface = m_offscreen.get();
    start->mpv = m_mpv;
    m_renderThread = std::thread(&MpvBackend::renderThreadMain, this, start);
    bool started = false, ok = false;
    {
        std::unique_lock lock(start->mutex);
        const auto limit = std::chrono::duration<double>(m_options.renderStartTimeoutSec);
        // wait_for with a predicate returns false only when the time ran out before done was set.
        started = start->cv.wait_for(lock, limit, [&] { return start->done; });
        ok = start->ok;
        if (!started)
            start->abandoned = true;
    }
    if (!started) {
        // Not joined: a hung driver must not hang the window too. The thread may still
        // use the surface and libmpv's handle, so both are left alive; the failure is
        // reported and the player ends.
        debugLog("MpvBackend::initialize render thread start timed out");
        m_renderThread.detach();
        (void)m_offscreen.release();
        // The handle lives on, but its core must not wake this object once it is gone;
        // libmpv changes the callback under the lock it calls it with.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        // Nulling the handle keeps shutdown from stopping or destroying a core the detached thread
        // may still use.
        m_mpv = nullptr;
        return false;
    }
    // The thread started but may have failed to make its render context. It is still joinable
    // then, and shutdown joins it.
    return ok;
}

void MpvBackend::startWorkers() {
    m_eventThread = std::thread(&MpvBackend::eventLoop, this);
    m_folderThread = std::thread(&MpvBackend::folderScanLoop, this);
    // Only the engine path takes size requests, so the libmpv-blending path has no engine thread
    // to join.
    if (!m_usingMpvInterpolation)
        m_engineRequestThread = std::thread(&MpvBackend::engineRequestLoop, this);
    applyAudioSettings();
}

void MpvBackend::shutdown() {
    setKeepAwake(false);
    m_quit.store(true);
    // Only in frame-loop mode is this thread the renderer; in the other mode the render thread
    // frees these with its context.
    if (m_options.renderOnFrameLoop && m_renderContext) {
        // The renderer is this thread: it lets go of libmpv's video before the synchronous
        // commands below, which the core could otherwise answer only after a render.
        dropRing(true);
        freeRetired(true);
        freeRenderContext();
    }
    if (m_mpv) {
        mpv_command_string(m_mpv, "set mute yes");
        mpv_command_string(m_mpv, "stop");
        mpv_command_string(m_mpv, "quit 0");
        // Wakes any caller blocked in mpv_wait_event, so the threads see the quit.
        mpv_wakeup(m_mpv);
    }
    {
        // Taking each mutex once orders the flag store before a waiter's next check.
        std::lock_guard a(m_renderMutex);
    }
    { std::lock_guard b(m_eventMutex); }
    { std::lock_guard c(m_engineRequestMutex); }
    { std::lock_guard d(m_folderMutex); }
    // Notified only after each mutex was taken, so no waiter can miss m_quit between its check and
    // its sleep.
    m_folderCv.notify_all();
    m_renderCv.notify_all();
    m_eventCv.notify_all();
    m_engineRequestCv.notify_all();
    // A request build may be waiting for a background one: stop that too.
    if (m_motionEngine)
        m_motionEngine->stopPreoptimization();
    // The core is destroyed only after every thread that might call into it is joined.
    if (m_eventThread.joinable())
        m_eventThread.join();
    if (m_folderThread.joinable())
        m_folderThread.join();
    if (m_renderThread.joinable())
        m_renderThread.join();
    // Joined, not detached: a build still running would otherwise use a destroyed engine.
    // The build sees m_quit through its cancel flag and returns early.
    if (m_engineRequestThread.joinable())
        m_engineRequestThread.join();
    if (m_mpv) {
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
    }
    {
        // Taken so a reader of the ring never sees it half cleared.
        std::lock_guard ring(m_ringMutex);
        if (m_presenter)
            m_presenter->releaseFrames();
        if (m_motionEngine)
            m_motionEngine->forgetPairsAndFlows();
        // The render thread deleted the textures with its context; only names remain.
        forgetRingLocked(RingForget::Slots);
        m_pacer.reset();
    }
    // Logged before the pair worker goes, while its counters still exist.
    logInterpolationSummary();
    m_pairWorker.reset();  // its run in progress ends first
    if (m_motionEngine) {
        m_motionEngine->shutdown();
        m_motionEngine.reset();
    }
    m_engineInitialised = false;
    deleteAiOutputs();
    // These resets, with m_mpv null, let the already-initialised check in initialize pass again.
    m_slotCopies = {};
    m_fedSeq = 0;
    m_offscreen.reset();
    m_hasMedia.store(false);
    m_playing.store(false);
}

// --- engine requests

namespace {

constexpr int kStandardEngineStatus = 354;  // "Standard Motion Engine"

}  // namespace

void MpvBackend::requestEngineSize(int width, int height) {
    // Nonpositive sizes and a missing engine are dropped before the lock.
    if (!m_engineInitialised || width <= 0 || height <= 0)
        return;
    {
        std::lock_guard lock(m_engineRequestMutex);
        // Only the latest size is kept, so several requests before the thread wakes collapse into
        // one build.
        m_requestedWidth = width;
        m_requestedHeight = height;
        m_engineRequestPending = true;
    }
    m_engineRequestCv.notify_one();
}

void MpvBackend::engineRequestLoop() {
    nameThisThread("playback/engine");
    platform::compute::lowerThisThreadPriority();  // builds and binds run in the background
    while (!m_quit.load()) {
        int width = 0, height = 0;
        {
            std::unique_lock lock(m_engineRequestMutex);
            m_engineRequestCv.wait(lock,
                                   [this] { return m_quit.load() || m_engineRequestPending; });
            if (m_quit.load())
                return;
            // The size is copied and the flag cleared under the lock. The build runs outside it,
            // so new requests can queue meanwhile and are picked up on the next pass.
            width = m_requestedWidth;
            height = m_requestedHeight;
            m_engineRequestPending = false;
        }
        motion::MotionEngine* engine = m_motionEngine.get();
        // No build and no status message when the engine is already ready for this size.
        if (width <= 0 || height <= 0 || !m_engineInitialised || !engine ||
            engine->isReadyFor(width, height))
            continue;
        if (!m_quit.load() && m_host.postMessage)
            m_host.postMessage(kMotionEngineStatusMessage, 1, 0);
        // Closing the window stops a build at its next check instead of waiting for it.
        const bool built = engine->buildFor(width, height, &m_quit);
        debugLog("MpvBackend::engineRequestLoop " + std::to_string(width) + "x" +
                 std::to_string(height) + (built ? " ready: " : " not ready: ") +
                 wideToUtf8(engine->statusText()));
        if (!m_quit.load()) {
            if (m_host.postMessage)
                m_host.postMessage(kMotionEngineStatusMessage, 2, 0);
            // Repainted after the build, so the first frame made on the new engine size is shown
            // without waiting.
            invalidateWindow();
        }
    }
}

// --- small helpers

void MpvBackend::setKeepAwake(bool on) {
    if (m_host.keepAwake)
        m_host.keepAwake(on);
}

void MpvBackend::invalidateWindow() {
    if (m_host.invalidate)
        m_host.invalidate();
}

void MpvBackend::renderLogThrottled(int which, const std::string& message) {
    // Six counters shared by all instances, so `which` must be 0..5. Each message logs its first
    // three times and then every 60th, for example counts 1, 2, 3, 60, 120.
    static std::atomic<uint64_t> counters[6];
    const uint64_t count = counters[which].fetch_add(1) + 1;
    if (count <= 3 || count % 60 == 0)
        debugLog(message + " count=" + std::to_string(count));
}

double MpvBackend::sourceFps() const {
    // The measured filter rate wins over the container's. Both are stored only within 1..240, so 0
    // means not known yet. Example: estimated 0 and container 23.976 give 23.976; neither gives
    // 24.
    const double estimated = m_estimatedVfFps.load();
    if (estimated > 1.0)
        return estimated;
    const double container = m_containerFps.load();
    if (container > 1.0)
        return container;
    return 24.0;
}

std::wstring MpvBackend::motionEngineName() const {
    // Order: an id set in the options, then libmpv blending in its mode, then the engine's own
    // text while its worker keeps pace, else the standard name.
    if (m_options.engineStatusId != 0)
        return std::wstring(localizedText(m_options.engineStatusId));
    // The blending runs only in the display-synchronised mode.
    if (m_usingMpvInterpolation && m_displaySyncWanted.load())
        return L"Universal Smooth";
    if (m_motionEngine && (!m_pairWorker || m_pairWorker->onPace()))
        return m_motionEngine->statusText();
    return std::wstring(localizedText(kStandardEngineStatus));
}

int MpvBackend::engineLineStatus() const {
    if (m_options.engineStatusId != 0)
        return m_options.engineStatusId;
    // 0 when there is no engine or its worker falls behind, so the line then shows no engine
    // status.
    if (!m_motionEngine || (m_pairWorker && !m_pairWorker->onPace()))
        return 0;
    return m_motionEngine->statusId();
}

bool MpvBackend::aiShowing() const {
    // True only when a pair worker and engine exist, the engine's context is ready and the worker
    // keeps pace.
    return m_pairWorker && m_motionEngine && m_motionEngine->m_contextReady.load() &&
           m_pairWorker->onPace();
}

motion::EngineProgressSnapshot MpvBackend::engineProgress() {
    return m_motionEngine ? m_motionEngine->progressSnapshot() : motion::EngineProgressSnapshot{};
}

uint64_t MpvBackend::publishedFrames() const {
    // The ring values change under m_ringMutex on the rendering thread, so each read takes it.
    std::lock_guard lock(m_ringMutex);
    return m_frameSeq;
}

int MpvBackend::ringWidth() const {
    std::lock_guard lock(m_ringMutex);
    return m_ringWidth;
}

int MpvBackend::ringHeight() const {
    std::lock_guard lock(m_ringMutex);
    return m_ringHeight;
}

std::wstring MpvBackend::currentPath() const {
    // These getters return copies under the media-info mutex, because the event thread rewrites
    // the strings.
    std::lock_guard lock(m_mediaInfoMutex);
    return m_currentPath;
}

std::wstring MpvBackend::fileName() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_fileName;
}

std::wstring MpvBackend::sizeText() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_sizeText;
}

std::wstring MpvBackend::formatLabel() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_formatLabel;
}

std::wstring MpvBackend::videoLabel() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_videoLabel;
}

std::wstring MpvBackend::audioLabel() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_audioLabel;
}

std::wstring MpvBackend::subtitleText() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_subtitleText;
}

std::vector<EmbeddedSubtitleTrack> MpvBackend::subtitleTracks() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_subtitleTracks;
}

// The caller holds m_mediaInfoMutex; postMessage is called with it held.
void MpvBackend::setSubtitleTracksLocked(std::vector<EmbeddedSubtitleTrack> tracks) {
    // An unchanged list neither bumps the generation nor posts, so repeated track-list events do
    // not flood the window.
    if (tracks == m_subtitleTracks)
        return;
    m_subtitleTracks = std::move(tracks);
    m_subtitleTracksGeneration.fetch_add(1);
    if (m_host.postMessage)
        m_host.postMessage(kSubtitleTracksMessage, 0, 0);
}

std::vector<std::wstring> MpvBackend::folderFiles() const {
    std::lock_guard lock(m_mediaInfoMutex);
    return m_folderFiles;
}

// --- event thread

void MpvBackend::eventLoop() {
    nameThisThread("playback/event");
    while (!m_quit.load()) {
        {
            // No time limit: every wake-up is stored under this mutex.
            std::unique_lock lock(m_eventMutex);
            // Each wake-up source sets its flag under m_eventMutex, so this wait cannot miss one.
            m_eventCv.wait(lock, [this] {
                return m_quit.load() || m_eventPending.load() || m_optionsDirty.load();
            });
        }
        if (m_quit.load())
            return;
        // Option requests are applied before events are read, so a display-sync change reaches
        // libmpv ahead of the queued events.
        if (m_optionsDirty.exchange(false))
            applyOptionRequests();
        // Cleared before the drain, not after it. A wake-up that lands during the drain sets the
        // flag again, and the next wait returns at once.
        m_eventPending.store(false);
        while (m_mpv) {
            // A zero timeout only polls; the loop drains the queue until it is empty and then
            // sleeps on the condition variable again.
            mpv_event* event = mpv_wait_event(m_mpv, 0);
            if (!event || event->event_id == MPV_EVENT_NONE)
                break;
            handleEvent(*event);
            if (m_quit.load())
                break;
        }
    }
}

void MpvBackend::onEndFile(const mpv_event_end_file* end) {
    // Only error ends are handled here; the normal end of a file arrives through eof-reached.
    if (!end || end->reason != MPV_END_FILE_REASON_ERROR)
        return;
    // The error of a file before the one started last: that file is gone already.
    if (m_startedEntryId >= 0 && end->playlist_entry_id != m_startedEntryId) {
        debugLog("MpvBackend::MPV_EVENT_END_FILE stale error of entry " +
                 std::to_string(end->playlist_entry_id));
        return;
    }
    m_awaitingFileLoaded.store(false);
    debugLog("MpvBackend::MPV_EVENT_END_FILE ERROR code=" + std::to_string(end->error) +
             " msg=" + mpvErrorText(end->error));
    // A file that libmpv cannot play must not look like one that is open: clear the
    // media and tell the window, which shows its error and moves on.
    if (m_hasMedia.exchange(false)) {
        m_playing.store(false);
        setKeepAwake(false);
        if (onOpenFailed)
            onOpenFailed(m_startedOpenId);
    }
}

void MpvBackend::onFileLoaded() {
    // Cleared first, because readVideoParams and the video-params handler ignore everything while
    // it is set.
    m_awaitingFileLoaded.store(false);
    readVideoParams();
    double value = 0.0;
    if (mpv_get_property(m_mpv, "duration", MPV_FORMAT_DOUBLE, &value) >= 0 && value > 0.0)
        m_duration.store(value);
    // The same 1..240 range as the property handler, so a bogus value never replaces a good one.
    if (mpv_get_property(m_mpv, "container-fps", MPV_FORMAT_DOUBLE, &value) >= 0 && value > 1.0 &&
        value <= 240.0)
        m_containerFps.store(value);
    refreshMediaInfo();
    signalFrameAvailable();
    invalidateWindow();
}

void MpvBackend::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_START_FILE: {
            const auto* start = static_cast<const mpv_event_start_file*>(event.data);
            // Remembers the entry libmpv is starting and the open id current then; onEndFile
            // compares errors against both.
            m_startedEntryId = start ? start->playlist_entry_id : -1;
            m_startedOpenId = m_openId.load();
            return;
        }
        case MPV_EVENT_END_FILE:
            onEndFile(static_cast<const mpv_event_end_file*>(event.data));
            return;
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* message = static_cast<const mpv_event_log_message*>(event.data);
            if (message && m_logSink)
                m_logSink->write(message->prefix, message->level, message->text);
            return;
        }
        case MPV_EVENT_FILE_LOADED:
            onFileLoaded();
            return;
        case MPV_EVENT_VIDEO_RECONFIG:
            readVideoParams();
            return;
        case MPV_EVENT_PLAYBACK_RESTART:
            invalidateWindow();
            return;
        case MPV_EVENT_PROPERTY_CHANGE:
            onPropertyChange(static_cast<const mpv_event_property*>(event.data));
            return;
        default:
            return;
    }
}

void MpvBackend::onPropertyChange(const mpv_event_property* prop) {
    if (!prop || !prop->name)
        return;
    const std::string name = prop->name;
    // Each reader returns false on a format mismatch or null data, as when the property becomes
    // unavailable, and the old value is kept.
    auto asDouble = [&](double& out) {
        if (prop->format != MPV_FORMAT_DOUBLE || !prop->data)
            return false;
        out = *static_cast<const double*>(prop->data);
        return true;
    };
    auto asFlag = [&](bool& out) {
        if (prop->format != MPV_FORMAT_FLAG || !prop->data)
            return false;
        out = *static_cast<const int*>(prop->data) != 0;
        return true;
    };
    auto asInt = [&](int64_t& out) {
        if (prop->format != MPV_FORMAT_INT64 || !prop->data)
            return false;
        out = *static_cast<const int64_t*>(prop->data);
        return true;
    };
    double d = 0.0;
    bool flag = false;
    int64_t i = 0;
    if (name == "time-pos") {
        // A negative position is ignored.
        if (asDouble(d) && d >= 0.0)
            m_timePos.store(d);
    } else if (name == "duration") {
        if (asDouble(d) && d > 0.0)
            m_duration.store(d);
    } else if (name == "pause") {
        if (!asFlag(flag))
            return;
        // Unpausing counts as playing only with media open and no end reported; otherwise
        // keep-awake is released.
        if (!flag && m_hasMedia.load() && !m_eofReported.load()) {
            m_playing.store(true);
            setKeepAwake(true);
        } else {
            m_playing.store(false);
            setKeepAwake(false);
        }
    } else if (name == "eof-reached") {
        if (!asFlag(flag))
            return;
        // The id first, then the loading flag (openFile sets them the other way round): an
        // end that belongs to the file before a new open is dropped here or by the window.
        const uint64_t openId = m_openId.load();
        if (!flag) {
            // Clears the end mark, for example after a seek back, so the next end is reported
            // again.
            m_eofReported.store(false);
        } else if (m_hasMedia.load() && !m_awaitingFileLoaded.load() &&
                   !m_eofReported.exchange(true)) {
            m_playing.store(false);
            setKeepAwake(false);
            if (onEndOfFile)
                onEndOfFile(openId);
        }
    } else if (name == "sub-text") {
        std::wstring text;
        // A missing string clears the text, so a subtitle that ends disappears.
        if (prop->format == MPV_FORMAT_STRING && prop->data)
            text = cleanSubText(*static_cast<char* const*>(prop->data));
        std::lock_guard lock(m_mediaInfoMutex);
        m_subtitleText = std::move(text);
    } else if (name == "video-params/w" || name == "video-params/h" || name == "video-params/dw" ||
               name == "video-params/dh" || name == "video-params/rotate") {
        // Ignored during a load, so the previous file's values do not leak into the new size.
        if (!asInt(i) || m_awaitingFileLoaded.load())
            return;
        // Clamped to 0..1<<20, so the int conversion below cannot overflow.
        const int v = static_cast<int>(std::clamp<int64_t>(i, 0, 1 << 20));
        if (name == "video-params/rotate") {
            m_streamRotate = v % 360;
        } else {
            // A zero size keeps the last one, so a brief gap during reconfiguration does not blank
            // the size.
            if (v <= 0)
                return;
            int& field = name == "video-params/w"    ? m_streamSize.width
                         : name == "video-params/h"  ? m_streamSize.height
                         : name == "video-params/dw" ? m_streamSize.displayWidth
                                                     : m_streamSize.displayHeight;
            field = v;
        }
        publishVideoSize();
    } else if (name == "container-fps") {
        if (asDouble(d) && d > 1.0 && d <= 240.0)
            m_containerFps.store(d);
    } else if (name == "estimated-vf-fps") {
        if (asDouble(d) && d > 1.0 && d <= 240.0)
            m_estimatedVfFps.store(d);
    } else if (name == "hwdec-current") {
        const char* value = prop->format == MPV_FORMAT_STRING && prop->data
                                ? *static_cast<char* const*>(prop->data)
                                : nullptr;
        std::lock_guard lock(m_mediaInfoMutex);
        m_hwdecCurrent = value ? value : "";
        m_videoLabel = videoLabelFor(m_videoFormat, m_videoGamma, m_hwdecCurrent);
    } else if (name == "track-list") {
        refreshMediaInfo();
    } else if (name == "frame-drop-count" || name == "decoder-frame-drop-count") {
        if (!asInt(i))
            return;
        (name == "frame-drop-count" ? m_voDrops : m_decoderDrops) = i;
        m_mpvDroppedFrames.store(m_voDrops + m_decoderDrops);
    }
}

void MpvBackend::publishVideoSize() {
    // The rotation swaps width and height where needed, so every consumer sees the size as shown.
    const VideoSize turned =
        turnedVideoSize(m_streamSize.width, m_streamSize.height, m_streamSize.displayWidth,
                        m_streamSize.displayHeight, m_streamRotate);
    m_videoWidth.store(turned.width);
    m_videoHeight.store(turned.height);
    m_displayWidth.store(turned.displayWidth);
    m_displayHeight.store(turned.displayHeight);
    const Scalers scalers = scalersFor(m_softwareGl, turned.width, turned.height);
    // Scalers are sent to libmpv only when the choice changes, which is not on every size event.
    if (m_mpv && !(scalers == m_appliedScalers)) {
        m_appliedScalers = scalers;
        mpv_set_property_string(m_mpv, "scale", scalers.scale);
        mpv_set_property_string(m_mpv, "dscale", scalers.dscale);
        debugLog(std::string("MpvBackend scalers ") + scalers.scale + "/" + scalers.dscale);
    }
}

void MpvBackend::readVideoParams() {
    if (!m_mpv || m_awaitingFileLoaded.load())
        return;
    int64_t w = 0, h = 0, dw = 0, dh = 0;
    // Both sizes must be read and positive; otherwise nothing changes.
    if (mpv_get_property(m_mpv, "video-params/w", MPV_FORMAT_INT64, &w) < 0 ||
        mpv_get_property(m_mpv, "video-params/h", MPV_FORMAT_INT64, &h) < 0 || w <= 0 || h <= 0)
        return;
    const bool dwOk = mpv_get_property(m_mpv, "video-params/dw", MPV_FORMAT_INT64, &dw) >= 0;
    const bool dhOk = mpv_get_property(m_mpv, "video-params/dh", MPV_FORMAT_INT64, &dh) >= 0;
    int64_t rotate = 0;
    if (mpv_get_property(m_mpv, "video-params/rotate", MPV_FORMAT_INT64, &rotate) < 0)
        rotate = 0;
    auto clampSize = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, 1 << 20)); };
    // When a display size is missing or 0 the coded size stands in, so the aspect then follows the
    // pixels.
    m_streamSize = {clampSize(w), clampSize(h), dwOk && dw > 0 ? clampSize(dw) : clampSize(w),
                    dhOk && dh > 0 ? clampSize(dh) : clampSize(h)};
    // A negative angle keeps a negative remainder here; turnedVideoSize normalises it.
    m_streamRotate = static_cast<int>(rotate % 360);
    publishVideoSize();
    // Asks the renderer to rebuild the ring for the new size before the next frame.
    m_ringWanted.store(true);
    signalFrameAvailable();
    invalidateWindow();
}

void MpvBackend::signalFrameAvailable() {
    // The render thread waits without a time limit: a flag stored outside its mutex
    // could land between its check and its sleep and be lost.
    {
        std::lock_guard lock(m_renderMutex);
        m_frameAvailable.store(true);
    }
    // notify_all, as more than one thread may wait on m_renderCv.
    m_renderCv.notify_all();
}

void MpvBackend::applyOptionRequests() {
    if (!m_mpv)
        return;
    const double hz = m_displayHz.load();
    // Exact comparison with the last value sent, so only a real change reaches libmpv.
    if (hz != m_appliedDisplayHz) {
        m_appliedDisplayHz = hz;
        const std::string text = platform::formatDouble(hz, 3);
        mpv_set_property_string(m_mpv, "override-display-fps", text.c_str());
        debugLog("MpvBackend display rate " + text + " Hz");
    }
    const int sync = m_displaySyncWanted.load() ? 1 : 0;
    // With the engine the mode never switches, and the applied value stays 0.
    if (sync != m_appliedDisplaySync && m_usingMpvInterpolation) {
        m_appliedDisplaySync = sync;
        // video-sync and interpolation change together, so blending runs only in display-resample.
        mpv_set_property_string(m_mpv, "video-sync", sync ? "display-resample" : "audio");
        mpv_set_property_string(m_mpv, "interpolation", sync ? "yes" : "no");
        debugLog(std::string("MpvBackend display sync ") + (sync ? "entered" : "left"));
    }
}

void MpvBackend::setDisplayRate(double hz) {
    // The negated test also rejects NaN.
    if (!(hz >= 1.0))
        return;
    hz = std::min(hz, 1000.0);
    // The event thread is woken only when the stored rate changed.
    if (m_displayHz.exchange(hz) != hz)
        wakeEventThread();
}

void MpvBackend::presenterPassCost(double seconds) {
    const double hz = m_displayHz.load();
    // Only a change of the rule's state is forwarded, and the event thread applies it to libmpv.
    if (m_syncRule.onPresenterCost(seconds, hz)) {
        m_displaySyncWanted.store(m_syncRule.active());
        wakeEventThread();
    }
    const double now = monotonicSeconds();
    // Logged at most every 5 s, and only on the libmpv-blending path.
    if (m_usingMpvInterpolation && now - m_costLoggedAt >= 5.0) {
        m_costLoggedAt = now;
        debugLog("MpvBackend blended refresh cost: presenter " +
                 platform::formatDouble(m_syncRule.presenterCostSec() * 1000.0, 1) +
                 " ms + libmpv " + platform::formatDouble(m_syncRule.renderCostSec() * 1000.0, 1) +
                 " ms of " + platform::formatDouble(1000.0 / hz, 1) + " ms" +
                 (m_syncRule.affordable(hz) ? " (affordable)" : " (not affordable)"));
    }
}

uint64_t MpvBackend::droppedFrames() const {
    // libmpv's counters, with a negative sum treated as 0, plus the ring frames the pacer never
    // picked.
    return static_cast<uint64_t>(std::max<int64_t>(0, m_mpvDroppedFrames.load())) +
           m_pacer.droppedFrames();
}

void MpvBackend::refreshMediaInfo() {
    if (!m_mpv)
        return;
    // Each property read can give null, as when there is no audio; the code handles each null.
    char* videoFormat = mpv_get_property_string(m_mpv, "video-format");
    char* audioCodec = mpv_get_property_string(m_mpv, "audio-codec-name");
    char* gamma = mpv_get_property_string(m_mpv, "video-params/gamma");
    const std::string g = gamma ? gamma : "";

    std::vector<EmbeddedSubtitleTrack> tracks;
    mpv_node list{};
    // The node is freed only when the read succeeded, which is the only case where it was filled.
    if (mpv_get_property(m_mpv, "track-list", MPV_FORMAT_NODE, &list) >= 0) {
        if (list.format == MPV_FORMAT_NODE_ARRAY && list.u.list) {
            for (int n = 0; n < list.u.list->num; ++n) {
                const mpv_node& item = list.u.list->values[n];
                if (item.format != MPV_FORMAT_NODE_MAP || !item.u.list)
                    continue;
                std::string type, lang, title, codec;
                bool external = false;
                int64_t id = 0;
                for (int k = 0; k < item.u.list->num; ++k) {
                    const std::string key = item.u.list->keys[k] ? item.u.list->keys[k] : "";
                    const mpv_node& value = item.u.list->values[k];
                    if (value.format == MPV_FORMAT_STRING && value.u.string) {
                        if (key == "type")
                            type = value.u.string;
                        if (key == "lang")
                            lang = value.u.string;
                        if (key == "title")
                            title = value.u.string;
                        if (key == "codec")
                            codec = value.u.string;
                    } else if (value.format == MPV_FORMAT_INT64 && key == "id") {
                        id = value.u.int64;
                    } else if (value.format == MPV_FORMAT_FLAG && key == "external") {
                        external = value.u.flag != 0;
                    }
                }
                // Only embedded subtitle tracks with a positive id are listed; external files are
                // left out.
                if (type == "sub" && !external && id > 0)
                    tracks.push_back({static_cast<int>(id), lang, utf8ToWide(title), codec});
            }
        }
        mpv_free_node_contents(&list);
    }
    {
        // The lock covers only the assignments; every libmpv query above ran without it.
        std::lock_guard lock(m_mediaInfoMutex);
        m_videoFormat = videoFormat ? videoFormat : "";
        m_videoGamma = g;
        m_videoLabel = videoLabelFor(m_videoFormat, m_videoGamma, m_hwdecCurrent);
        // Empty without audio: the panel says so in the interface language.
        m_audioLabel = audioCodec && *audioCodec ? toUpperWide(utf8ToWide(audioCodec)) : L"";
        setSubtitleTracksLocked(std::move(tracks));
    }
    mpv_free(videoFormat);
    mpv_free(audioCodec);
    mpv_free(gamma);
}

bool MpvBackend::isHdrTransfer(const std::string& gamma) {
    // The same transfers that videoLabelFor names HDR10 and HLG.
    return gamma == "pq" || gamma == "hlg";
}

std::wstring MpvBackend::videoLabelFor(const std::string& format, const std::string& gamma,
                                       const std::string& hwdec) {
    // No format gives an empty label, even when hwdec is set.
    if (format.empty())
        return L"";
    std::wstring label = toUpperWide(utf8ToWide(format));
    if (gamma == "pq")
        label += L" HDR10";
    else if (gamma == "hlg")
        label += L" HLG";
    // Example: "hevc", "pq", "vaapi" gives "HEVC HDR10 (VAAPI)"; hwdec "no" adds nothing.
    if (!hwdec.empty() && hwdec != "no")
        label += L" (" + toUpperWide(utf8ToWide(hwdec)) + L")";
    return label;
}

VideoSize turnedVideoSize(int width, int height, int displayWidth, int displayHeight,
                          int rotateDegrees) {
    // Rounds to the nearest quarter turn after bringing the angle into 0..359. Examples: 270 gives
    // 315/90 = 3 and swaps; -90 also becomes 270; 44 gives 0 and keeps; 45 gives 1 and swaps.
    const int quarter = ((rotateDegrees % 360 + 360) % 360 + 45) / 90 % 4;
    if (quarter % 2 == 1)
        return {height, width, displayHeight, displayWidth};
    return {width, height, displayWidth, displayHeight};
}

std::wstring cleanSubText(const char* utf8) {
    if (!utf8 || !*utf8)
        return L"";
    const std::wstring text = utf8ToWide(utf8);
    std::wstring out;
    out.reserve(text.size());
    bool inBraces = false;
    // Drops every {…} block, including backslashes inside it, and turns \N or \n into a newline.
    // An unclosed brace drops the rest. Example: "{\i1}Hi\Nthere" gives "Hi", newline, "there".
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'{') {
            inBraces = true;
        } else if (inBraces) {
            if (c == L'}')
                inBraces = false;
        } else if (c == L'\\' && i + 1 < text.size() &&
                   (text[i + 1] == L'N' || text[i + 1] == L'n')) {
            out.push_back(L'\n');
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return trimWhitespace(out);
}
