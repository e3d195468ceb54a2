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
#include "platform/gl.h"
#include "platform/gl_context.h"
#include "platform/text.h"
#include "playback/presenter.h"

namespace {

constexpr int kRingSlots = 4;

void nameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

void deleteFence(void*& fence) {
    if (fence)
        glDeleteSync(static_cast<GLsync>(fence));
    fence = nullptr;
}

bool supportedVideoExtension(std::wstring extension) {
    if (extension.empty())
        return false;
    extension = toLowerWide(extension);
    if (extension.front() != L'.')
        extension.insert(extension.begin(), L'.');
    static const wchar_t* const kExtensions[] = {L".mp4",  L".mkv", L".webm", L".mov",
                                                 L".m4v",  L".avi", L".ts",   L".mts",
                                                 L".m2ts", L".wmv", L".flv"};
    for (const wchar_t* known : kExtensions)
        if (extension == known)
            return true;
    return false;
}

// Upper-cased extension without its dot; a name whose only dot leads has none.
std::wstring extensionLabel(const std::wstring& path) {
    const std::wstring name = lastPathComponent(path);
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return L"";
    return toUpperWide(name.substr(dot + 1));
}

void setAsyncFlag(mpv_handle* mpv, const char* name, bool on) {
    int flag = on ? 1 : 0;
    mpv_set_property_async(mpv, 0, name, MPV_FORMAT_FLAG, &flag);
}

void setAsyncDouble(mpv_handle* mpv, const char* name, double value) {
    mpv_set_property_async(mpv, 0, name, MPV_FORMAT_DOUBLE, &value);
}

std::string mpvErrorText(int code) {
    const char* text = mpv_error_string(code);
    return text ? text : "unknown";
}

}  // namespace

std::wstring mpvLogFilePath() {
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
    shutdown();
}

void MpvBackend::onMpvWakeup(void* context) {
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
        m_optionsDirty.store(true);
    }
    m_eventCv.notify_one();
}

void MpvBackend::onMpvRenderUpdate(void* context) {
    auto* self = static_cast<MpvBackend*>(context);
    if (!self)
        return;
    {
        std::lock_guard lock(self->m_renderMutex);
        self->m_frameAvailable.store(true);
    }
    self->m_renderCv.notify_one();
    // The frame loop runs by itself while playing; paused, it draws when asked to.
    if (self->m_options.renderOnFrameLoop && !self->m_playing.load())
        self->invalidateWindow();
}

bool MpvBackend::initialize(platform::GlContext* windowContext, Presenter* presenter,
                            BackendHost host, BackendOptions options) {
    if (!windowContext || !presenter || m_mpv)
        return false;
    m_shareContext = windowContext;
    m_presenter = presenter;
    m_host = std::move(host);
    m_options = std::move(options);
    m_displayHz.store(std::clamp(m_options.displayHz, 1.0, 1000.0));
    if (!m_options.renderOnFrameLoop) {
        m_offscreen = platform::GlOffscreenSurface::create();
        if (!m_offscreen)
            return false;
    }
    // Software GL (llvmpipe) intermittently turns libmpv's spline36 chroma scaling into a
    // black picture for the whole file; bilinear chroma is exact enough there. Read on the
    // window's context, current here.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool softwareGl =
        renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));

    m_mpv = mpv_create();
    if (!m_mpv)
        return false;
    const std::string logFile =
        m_options.logFile.empty() ? wideToUtf8(mpvLogFilePath()) : m_options.logFile;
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
        {"scale", "spline36"},
        {"cscale", softwareGl ? "bilinear" : "spline36"},
        {"dscale", "mitchell"},
        {"hdr-compute-peak", "yes"},
        {"tone-mapping", "spline"},
        {"terminal", "no"},
        {"log-file", logFile},
        {"msg-level", "all=warn"},
        // Without this libmpv presents frames up to 50 ms early when it may not block.
        {"video-timing-offset", "0"},
    };
    for (const auto& [name, value] : kOptions) {
        if (value.empty())
            continue;
        mpv_set_option_string(m_mpv, name, value.c_str());
    }
    if (mpv_initialize(m_mpv) < 0) {
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return false;
    }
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
        {"container-fps", MPV_FORMAT_DOUBLE},
        {"estimated-vf-fps", MPV_FORMAT_DOUBLE},
        {"hwdec-current", MPV_FORMAT_STRING},
        {"track-list", MPV_FORMAT_NODE},
        {"frame-drop-count", MPV_FORMAT_INT64},
        {"decoder-frame-drop-count", MPV_FORMAT_INT64},
    };
    uint64_t id = 1;
    for (const auto& [name, format] : kObserved)
        mpv_observe_property(m_mpv, id++, name, format);
    mpv_set_wakeup_callback(m_mpv, &MpvBackend::onMpvWakeup, this);

    if (m_options.tensorRtCapable) {
        m_motionEngine = m_options.makeMotionEngine ? m_options.makeMotionEngine()
                                                    : std::make_unique<motion::MotionEngine>();
        m_engineInitialised = m_motionEngine && m_motionEngine->init(true, L"");
        if (m_motionEngine)
            debugLog("MpvBackend::initialize motion engine: " +
                     wideToUtf8(m_motionEngine->statusText()));
    }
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
    m_appliedDisplayHz = m_displayHz.load();
    m_appliedDisplaySync = 0;
    m_displaySyncWanted.store(false);
    m_syncRule = DisplaySyncRule(monotonicSeconds);
    m_syncRule.setAllowed(m_usingMpvInterpolation);

    m_quit.store(false);
    m_renderStarted.store(false);
    m_renderOk.store(false);
    {
        std::lock_guard lock(m_engineRequestMutex);
        m_requestedWidth = m_requestedHeight = 0;
        m_engineRequestPending = false;
    }
    if (m_options.renderOnFrameLoop) {
        if (m_options.renderStartHook)
            m_options.renderStartHook();
        if (!createRenderContext(m_shareContext)) {
            debugLog("MpvBackend::initialize render context could not be made");
            shutdown();
            return false;
        }
        m_renderOk.store(true);
        m_renderStarted.store(true);
        m_eventThread = std::thread(&MpvBackend::eventLoop, this);
        m_folderThread = std::thread(&MpvBackend::folderScanLoop, this);
        if (!m_usingMpvInterpolation)
            m_engineRequestThread = std::thread(&MpvBackend::engineRequestLoop, this);
        applyAudioSettings();
        return true;
    }
    m_renderThread = std::thread(&MpvBackend::renderLoop, this);
    bool started = false;
    {
        std::unique_lock lock(m_renderMutex);
        const auto limit = std::chrono::duration<double>(m_options.renderStartTimeoutSec);
        started = m_renderCv.wait_for(lock, limit, [this] { return m_renderStarted.load(); });
    }
    if (!started || !m_renderOk.load()) {
        if (!started)
            debugLog("MpvBackend::initialize render thread start timed out");
        shutdown();
        return false;
    }
    m_eventThread = std::thread(&MpvBackend::eventLoop, this);
    m_folderThread = std::thread(&MpvBackend::folderScanLoop, this);
    if (!m_usingMpvInterpolation)
        m_engineRequestThread = std::thread(&MpvBackend::engineRequestLoop, this);
    applyAudioSettings();
    return true;
}

void MpvBackend::shutdown() {
    setKeepAwake(false);
    m_quit.store(true);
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
        mpv_wakeup(m_mpv);
    }
    {
        // Taking each mutex once orders the flag store before a waiter's next check.
        std::lock_guard a(m_renderMutex);
    }
    { std::lock_guard b(m_eventMutex); }
    { std::lock_guard c(m_engineRequestMutex); }
    { std::lock_guard d(m_folderMutex); }
    m_folderCv.notify_all();
    m_renderCv.notify_all();
    m_eventCv.notify_all();
    m_engineRequestCv.notify_all();
    // A request build may be waiting for a background one: stop that too.
    if (m_motionEngine)
        m_motionEngine->stopPreoptimization();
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
        std::lock_guard ring(m_ringMutex);
        m_ringGeneration.fetch_add(1);
        if (m_presenter)
            m_presenter->releaseFrames();
        if (m_motionEngine)
            m_motionEngine->clearInteropCache();
        // The render thread deleted the textures with its context; only names remain.
        for (HistorySlot& slot : m_history)
            slot = HistorySlot{};
        forgetRingLocked();
        m_pacer.reset();
    }
    logInterpolationSummary();
    if (m_motionEngine) {
        m_motionEngine->shutdown();
        m_motionEngine.reset();
    }
    m_engineInitialised = false;
    deleteAiOutputs();
    m_slotCopies = {};
    m_aiTexels = {};
    m_offscreen.reset();
    m_hasMedia.store(false);
    m_playing.store(false);
}

// --- engine requests

void MpvBackend::requestEngineSize(int width, int height) {
    if (!m_engineInitialised || width <= 0 || height <= 0)
        return;
    {
        std::lock_guard lock(m_engineRequestMutex);
        m_requestedWidth = width;
        m_requestedHeight = height;
        m_engineRequestPending = true;
    }
    m_engineRequestCv.notify_one();
}

void MpvBackend::engineRequestLoop() {
    nameThisThread("playback/engine");
    while (!m_quit.load()) {
        int width = 0, height = 0;
        {
            std::unique_lock lock(m_engineRequestMutex);
            m_engineRequestCv.wait(lock,
                                   [this] { return m_quit.load() || m_engineRequestPending; });
            if (m_quit.load())
                return;
            width = m_requestedWidth;
            height = m_requestedHeight;
            m_engineRequestPending = false;
        }
        motion::MotionEngine* engine = m_motionEngine.get();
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
            invalidateWindow();
        }
    }
}

// --- small helpers

void MpvBackend::setKeepAwake(bool on) {
    m_keepAwake.store(on);
    if (m_host.keepAwake)
        m_host.keepAwake(on);
}

void MpvBackend::invalidateWindow() {
    if (m_host.invalidate)
        m_host.invalidate();
}

void MpvBackend::renderLogThrottled(int which, const std::string& message) {
    static std::atomic<uint64_t> counters[6];
    const uint64_t count = counters[which].fetch_add(1) + 1;
    if (count <= 3 || count % 60 == 0)
        debugLog(message + " count=" + std::to_string(count));
}

double MpvBackend::sourceFps() const {
    const double estimated = m_estimatedVfFps.load();
    if (estimated > 1.0)
        return estimated;
    const double container = m_containerFps.load();
    if (container > 1.0)
        return container;
    return 24.0;
}

std::wstring MpvBackend::motionEngineName() const {
    if (m_usingMpvInterpolation)
        return L"Universal Smooth";
    if (m_motionEngine)
        return m_motionEngine->statusText();
    return std::wstring(localizedText(353));
}

motion::EngineProgressSnapshot MpvBackend::engineProgress() {
    return m_motionEngine ? m_motionEngine->progressSnapshot() : motion::EngineProgressSnapshot{};
}

uint64_t MpvBackend::publishedFrames() const {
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

void MpvBackend::setSubtitleTracksLocked(std::vector<EmbeddedSubtitleTrack> tracks) {
    if (tracks == m_subtitleTracks)
        return;
    m_subtitleTracks = std::move(tracks);
    m_subtitleTracksGeneration.fetch_add(1);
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
            m_eventCv.wait(lock, [this] {
                return m_quit.load() || m_eventPending.load() || m_optionsDirty.load();
            });
        }
        if (m_quit.load())
            return;
        if (m_optionsDirty.exchange(false))
            applyOptionRequests();
        m_eventPending.store(false);
        while (m_mpv) {
            mpv_event* event = mpv_wait_event(m_mpv, 0);
            if (!event || event->event_id == MPV_EVENT_NONE)
                break;
            handleEvent(*event);
            if (m_quit.load())
                break;
        }
    }
}

void MpvBackend::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (!end || end->reason != MPV_END_FILE_REASON_ERROR)
                return;
            m_awaitingFileLoaded.store(false);
            debugLog("MpvBackend::MPV_EVENT_END_FILE ERROR code=" + std::to_string(end->error) +
                     " msg=" + mpvErrorText(end->error) + " remote=0");
            // A file that libmpv cannot play must not look like one that is open: clear the
            // media and tell the window, which shows its error and moves on.
            if (m_hasMedia.exchange(false)) {
                m_playing.store(false);
                setKeepAwake(false);
                if (onOpenFailed)
                    onOpenFailed();
            }
            return;
        }
        case MPV_EVENT_FILE_LOADED: {
            m_awaitingFileLoaded.store(false);
            readVideoParams();
            double value = 0.0;
            if (mpv_get_property(m_mpv, "duration", MPV_FORMAT_DOUBLE, &value) >= 0 && value > 0.0)
                m_duration.store(value);
            if (mpv_get_property(m_mpv, "container-fps", MPV_FORMAT_DOUBLE, &value) >= 0 &&
                value > 1.0 && value <= 240.0)
                m_containerFps.store(value);
            refreshMediaInfo();
            m_frameAvailable.store(true);
            m_renderCv.notify_all();
            invalidateWindow();
            return;
        }
        case MPV_EVENT_VIDEO_RECONFIG:
            readVideoParams();
            return;
        case MPV_EVENT_PLAYBACK_RESTART:
            invalidateWindow();
            return;
        case MPV_EVENT_PROPERTY_CHANGE:
            break;
        default:
            return;
    }
    const auto* prop = static_cast<const mpv_event_property*>(event.data);
    if (!prop || !prop->name)
        return;
    const std::string name = prop->name;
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
        if (asDouble(d) && d >= 0.0)
            m_timePos.store(d);
    } else if (name == "duration") {
        if (asDouble(d) && d > 0.0)
            m_duration.store(d);
    } else if (name == "pause") {
        if (!asFlag(flag))
            return;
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
        if (!flag) {
            m_eofReported.store(false);
        } else if (m_hasMedia.load() && !m_eofReported.exchange(true)) {
            m_playing.store(false);
            setKeepAwake(false);
            if (onEndOfFile)
                onEndOfFile();
        }
    } else if (name == "sub-text") {
        std::wstring text;
        if (prop->format == MPV_FORMAT_STRING && prop->data)
            text = cleanSubText(*static_cast<char* const*>(prop->data));
        std::lock_guard lock(m_mediaInfoMutex);
        m_subtitleText = std::move(text);
    } else if (name == "video-params/w" || name == "video-params/h" || name == "video-params/dw" ||
               name == "video-params/dh") {
        if (!asInt(i) || i <= 0 || m_awaitingFileLoaded.load())
            return;
        const int v = static_cast<int>(std::min<int64_t>(i, 1 << 20));
        if (name == "video-params/w")
            m_videoWidth.store(v);
        if (name == "video-params/h")
            m_videoHeight.store(v);
        if (name == "video-params/dw")
            m_displayWidth.store(v);
        if (name == "video-params/dh")
            m_displayHeight.store(v);
    } else if (name == "container-fps") {
        if (asDouble(d) && d > 1.0 && d <= 240.0)
            m_containerFps.store(d);
    } else if (name == "estimated-vf-fps") {
        if (asDouble(d) && d > 1.0 && d <= 240.0)
            m_estimatedVfFps.store(d);
    } else if (name == "track-list") {
        refreshMediaInfo();
    } else if (name == "frame-drop-count" || name == "decoder-frame-drop-count") {
        if (!asInt(i))
            return;
        (name == "frame-drop-count" ? m_voDrops : m_decoderDrops) = i;
        m_mpvDroppedFrames.store(m_voDrops + m_decoderDrops);
    }
}

void MpvBackend::readVideoParams() {
    if (!m_mpv || m_awaitingFileLoaded.load())
        return;
    int64_t w = 0, h = 0, dw = 0, dh = 0;
    if (mpv_get_property(m_mpv, "video-params/w", MPV_FORMAT_INT64, &w) < 0 ||
        mpv_get_property(m_mpv, "video-params/h", MPV_FORMAT_INT64, &h) < 0 || w <= 0 || h <= 0)
        return;
    const bool dwOk = mpv_get_property(m_mpv, "video-params/dw", MPV_FORMAT_INT64, &dw) >= 0;
    const bool dhOk = mpv_get_property(m_mpv, "video-params/dh", MPV_FORMAT_INT64, &dh) >= 0;
    auto clampSize = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, 1 << 20)); };
    m_videoWidth.store(clampSize(w));
    m_videoHeight.store(clampSize(h));
    m_displayWidth.store(dwOk && dw > 0 ? clampSize(dw) : clampSize(w));
    m_displayHeight.store(dhOk && dh > 0 ? clampSize(dh) : clampSize(h));
    {
        std::lock_guard lock(m_renderMutex);
        m_frameAvailable.store(true);
    }
    m_renderCv.notify_all();
    invalidateWindow();
}

void MpvBackend::applyOptionRequests() {
    if (!m_mpv)
        return;
    const double hz = m_displayHz.load();
    if (hz != m_appliedDisplayHz) {
        m_appliedDisplayHz = hz;
        const std::string text = platform::formatDouble(hz, 3);
        mpv_set_property_string(m_mpv, "override-display-fps", text.c_str());
        debugLog("MpvBackend display rate " + text + " Hz");
    }
    const int sync = m_displaySyncWanted.load() ? 1 : 0;
    if (sync != m_appliedDisplaySync && m_usingMpvInterpolation) {
        m_appliedDisplaySync = sync;
        mpv_set_property_string(m_mpv, "video-sync", sync ? "display-resample" : "audio");
        mpv_set_property_string(m_mpv, "interpolation", sync ? "yes" : "no");
        debugLog(std::string("MpvBackend display sync ") + (sync ? "entered" : "left"));
    }
}

void MpvBackend::setDisplayRate(double hz) {
    if (!(hz >= 1.0))
        return;
    hz = std::min(hz, 1000.0);
    if (m_displayHz.exchange(hz) != hz)
        wakeEventThread();
}

uint64_t MpvBackend::droppedFrames() const {
    return static_cast<uint64_t>(std::max<int64_t>(0, m_mpvDroppedFrames.load())) +
           m_pacer.droppedFrames();
}

void MpvBackend::refreshMediaInfo() {
    if (!m_mpv)
        return;
    char* videoFormat = mpv_get_property_string(m_mpv, "video-format");
    char* audioCodec = mpv_get_property_string(m_mpv, "audio-codec-name");
    char* gamma = mpv_get_property_string(m_mpv, "video-params/gamma");
    char* primaries = mpv_get_property_string(m_mpv, "video-params/primaries");
    const std::string g = gamma ? gamma : "";
    const bool hdr = g == "pq" || g == "hlg" || g == "st2084" ||
                     (primaries && std::string(primaries) == "bt.2020");
    m_hdr.store(hdr);

    std::vector<EmbeddedSubtitleTrack> tracks;
    mpv_node list{};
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
                if (type == "sub" && !external && id > 0)
                    tracks.push_back({static_cast<int>(id), lang, utf8ToWide(title), codec});
            }
        }
        mpv_free_node_contents(&list);
    }
    {
        std::lock_guard lock(m_mediaInfoMutex);
        if (videoFormat && *videoFormat)
            m_videoLabel = toUpperWide(utf8ToWide(videoFormat)) + (hdr ? L" HDR10" : L"");
        m_audioLabel = audioCodec && *audioCodec ? toUpperWide(utf8ToWide(audioCodec)) : L"NONE";
        setSubtitleTracksLocked(std::move(tracks));
    }
    mpv_free(videoFormat);
    mpv_free(audioCodec);
    mpv_free(gamma);
    mpv_free(primaries);
}

std::wstring cleanSubText(const char* utf8) {
    if (!utf8 || !*utf8)
        return L"";
    const std::wstring text = utf8ToWide(utf8);
    std::wstring out;
    out.reserve(text.size());
    bool inBraces = false;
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

// --- playback control

std::wstring MpvBackend::formatSizeText(uint64_t bytes) {
    char text[64];
    if (bytes < 1048576ull)
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1024));
    else if (bytes < 1073741824ull)
        std::snprintf(text, sizeof text, "%s MB",
                      platform::formatDouble(static_cast<double>(bytes) / 1048576.0, 1).c_str());
    else
        std::snprintf(text, sizeof text, "%s GB",
                      platform::formatDouble(static_cast<double>(bytes) / 1073741824.0, 2).c_str());
    return utf8ToWide(text);
}

double MpvBackend::clampSeekTarget(double seconds, double duration) {
    if (duration > 0.0)
        return std::clamp(seconds, 0.0, std::max(duration - 0.02, 0.0));
    return std::max(seconds, 0.0);
}

double MpvBackend::mpvVolume(float volume, int boost) {
    return std::clamp(static_cast<double>(volume) * 100.0 * boost, 0.0, 300.0);
}

MpvBackend::StepPlan MpvBackend::planStep(double delta, double timePos, double duration,
                                          double stepTarget, double lastStepTime, double now,
                                          bool byFrames) {
    double base = timePos;
    if (stepTarget >= 0.0 && now - lastStepTime < 0.35)
        base = stepTarget;
    double target = base + delta;
    target = duration > 0.0 ? std::clamp(target, 0.0, std::max(duration - 0.05, 0.0))
                            : std::max(target, 0.0);
    const bool keyframes =
        !byFrames && std::fabs(delta) > 1.05 && lastStepTime > 0.0 && now - lastStepTime < 0.25;
    return {target, !keyframes};
}

bool MpvBackend::openFile(const std::wstring& path, bool keepCurrentForNew) {
    if (!m_mpv || path.empty())
        return false;
    std::error_code ec;
    const std::filesystem::path fsPath = pathFromWide(path);
    const auto status = std::filesystem::status(fsPath, ec);
    if (ec || !std::filesystem::exists(status))
        return false;

    Settings::instance().applyProfileForMedia(path, keepCurrentForNew);
    const uintmax_t size = std::filesystem::is_regular_file(status)
                               ? std::filesystem::file_size(fsPath, ec)
                               : static_cast<uintmax_t>(-1);
    const bool sizeKnown = !ec && size != static_cast<uintmax_t>(-1);
    const std::wstring ext = extensionLabel(path);
    {
        std::lock_guard lock(m_mediaInfoMutex);
        m_currentPath = path;
        m_fileName = lastPathComponent(path);
        // A size that cannot be read shows as empty rather than as a wrong 0 KB.
        m_sizeText = sizeKnown ? formatSizeText(size) : L"";
        m_formatLabel = ext.empty() ? L"VIDEO" : ext;
        m_subtitleText.clear();
        setSubtitleTracksLocked({});
    }
    scanFolder(path);

    m_awaitingFileLoaded.store(true);
    m_playing.store(false);
    setKeepAwake(false);
    // Everything below is queued for the core in this order and answered by its events:
    // the interface thread does not wait for a core that may be waiting for a render.
    setAsyncFlag(m_mpv, "pause", true);
    const char* stopCmd[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, stopCmd);
    forgetFrames();
    m_syncRule.interrupt();
    m_eofReported.store(false);
    m_timePos.store(0.0);
    m_duration.store(0.0);
    m_videoWidth.store(0);
    m_videoHeight.store(0);
    m_displayWidth.store(0);
    m_displayHeight.store(0);
    m_estimatedVfFps.store(0.0);

    mpv_node emptyList{};
    mpv_node_list noFiles{};
    emptyList.format = MPV_FORMAT_NODE_ARRAY;
    emptyList.u.list = &noFiles;
    mpv_set_property_async(m_mpv, 0, "audio-files", MPV_FORMAT_NODE, &emptyList);
    const std::pair<const char*, const char*> kPerFile[] = {
        {"http-header-fields", ""},           {"referrer", ""},
        {"demuxer-readahead-secs", "120"},    {"demuxer-max-bytes", "512MiB"},
        {"demuxer-max-back-bytes", "128MiB"}, {"cache-pause-initial", "no"},
    };
    for (const auto& [name, value] : kPerFile) {
        const char* text = value;
        mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_STRING, &text);
    }

    m_hasMedia.store(true);
    const std::string utf8 = wideToUtf8(path);
    const char* load[] = {"loadfile", utf8.c_str(), "replace", nullptr};
    if (mpv_command_async(m_mpv, 0, load) < 0) {
        m_awaitingFileLoaded.store(false);
        m_hasMedia.store(false);
        return false;
    }
    applyAudioSettings();
    play();
    invalidateWindow();
    return true;
}

void MpvBackend::stop() {
    if (!m_mpv)
        return;
    setAsyncFlag(m_mpv, "mute", true);
    m_awaitingFileLoaded.store(false);
    m_hasMedia.store(false);
    m_playing.store(false);
    m_eofReported.store(false);
    setKeepAwake(false);
    const char* stopCmd[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, stopCmd);
    forgetFrames();
    m_syncRule.interrupt();
    std::lock_guard lock(m_mediaInfoMutex);
    m_currentPath.clear();
    m_fileName.clear();
    m_subtitleText.clear();
    setSubtitleTracksLocked({});
}

void MpvBackend::play() {
    if (!m_mpv || !m_hasMedia.load())
        return;
    if (m_eofReported.exchange(false))
        seek(0.0, true);
    setAsyncFlag(m_mpv, "pause", false);
    m_playing.store(true);
    setKeepAwake(true);
}

void MpvBackend::pause() {
    if (!m_mpv)
        return;
    setAsyncFlag(m_mpv, "pause", true);
    m_playing.store(false);
    setKeepAwake(false);
}

void MpvBackend::seek(double seconds, bool exact) {
    if (!m_mpv || !m_hasMedia.load())
        return;
    const double target = clampSeekTarget(seconds, m_duration.load());
    m_eofReported.store(false);
    m_timePos.store(target);
    {
        std::lock_guard lock(m_ringMutex);
        m_pacer.seekReset();
        m_lastFrame = {};
        m_lastOriginal = {};
    }
    const std::string when = platform::formatDouble(target, 4);
    const char* cmd[] = {"seek", when.c_str(), exact ? "absolute+exact" : "absolute+keyframes",
                         nullptr};
    mpv_command_async(m_mpv, 0, cmd);
}

void MpvBackend::step(double delta, bool byFrames) {
    if (!m_mpv || !m_hasMedia.load())
        return;
    if (byFrames && !m_playing.load()) {
        const char* cmd[] = {delta >= 0.0 ? "frame-step" : "frame-back-step", nullptr};
        mpv_command_async(m_mpv, 0, cmd);
        return;
    }
    if (byFrames)
        delta = (delta >= 0.0 ? 1.0 : -1.0) / std::max(24.0, sourceFps());
    const double now = monotonicSeconds();
    const StepPlan plan = planStep(delta, m_timePos.load(), m_duration.load(), m_stepTarget,
                                   m_lastStepTime, now, byFrames);
    m_stepTarget = plan.target;
    m_lastStepTime = now;
    seek(plan.target, plan.exact);
}

std::vector<std::wstring> MpvBackend::listFolderVideos(const std::wstring& path) {
    std::vector<std::wstring> files;
    std::error_code ec;
    const std::filesystem::path folder = pathFromWide(path).parent_path();
    if (std::filesystem::is_directory(folder, ec)) {
        std::filesystem::directory_iterator it(folder, ec), end;
        // A listing that fails part-way keeps what it found; the open still goes ahead.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code fileEc;
            if (!it->is_regular_file(fileEc) || fileEc)
                continue;
            std::wstring full = wideFromPath(it->path());
            if (supportedVideoExtension(extensionLabel(full)))
                files.push_back(std::move(full));
        }
    }
    // Each name is encoded once, not on every comparison.
    std::vector<std::pair<std::u16string, size_t>> keys;
    keys.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        keys.emplace_back(platform::encodeUtf16(files[i]), i);
    std::sort(keys.begin(), keys.end());
    std::vector<std::wstring> sorted;
    sorted.reserve(files.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(files[key.second]));
    return sorted;
}

bool MpvBackend::isPlayableVideoFile(const std::wstring& path) {
    std::error_code ec;
    return supportedVideoExtension(extensionLabel(path)) &&
           std::filesystem::is_regular_file(pathFromWide(path), ec) && !ec;
}

void MpvBackend::scanFolder(const std::wstring& path) {
    {
        std::lock_guard lock(m_mediaInfoMutex);
        m_folderFiles.clear();  // the old folder's list is not this file's
    }
    {
        std::lock_guard lock(m_folderMutex);
        m_folderRequest = path;
        m_folderRequestId += 1;
    }
    m_folderCv.notify_one();
}

void MpvBackend::folderScanLoop() {
    nameThisThread("playback/folder");
    for (;;) {
        std::wstring path;
        uint64_t id = 0;
        {
            std::unique_lock lock(m_folderMutex);
            m_folderCv.wait(lock, [this] { return m_quit.load() || !m_folderRequest.empty(); });
            if (m_quit.load())
                return;
            path = std::move(m_folderRequest);
            m_folderRequest.clear();
            id = m_folderRequestId;
        }
        std::vector<std::wstring> files = listFolderVideos(path);
        std::lock_guard folderLock(m_folderMutex);
        if (id != m_folderRequestId)
            continue;  // another file was opened meanwhile
        std::lock_guard lock(m_mediaInfoMutex);
        m_folderFiles = std::move(files);
    }
}

namespace {
bool neighbourInFolder(const std::vector<std::wstring>& files, const std::wstring& current,
                       bool next, std::wstring& out) {
    if (files.size() < 2 || current.empty())
        return false;
    const auto it = std::find(files.begin(), files.end(), current);
    if (it == files.end())
        return false;
    const size_t index = static_cast<size_t>(it - files.begin());
    out =
        next ? files[(index + 1) % files.size()] : files[(index + files.size() - 1) % files.size()];
    return true;
}
}  // namespace

bool MpvBackend::openNextInFolder() {
    std::wstring entry;
    {
        std::lock_guard lock(m_mediaInfoMutex);
        if (!neighbourInFolder(m_folderFiles, m_currentPath, true, entry))
            return false;
    }
    return openFile(entry, true);
}

bool MpvBackend::openPreviousInFolder() {
    std::wstring entry;
    {
        std::lock_guard lock(m_mediaInfoMutex);
        if (!neighbourInFolder(m_folderFiles, m_currentPath, false, entry))
            return false;
    }
    return openFile(entry, true);
}

void MpvBackend::applyAudioSettings() {
    if (!m_mpv)
        return;
    const Settings& settings = Settings::instance();
    setAsyncDouble(m_mpv, "volume", mpvVolume(settings.volume, settings.volumeBoost));
    setAsyncFlag(m_mpv, "mute", settings.isMuted);
    setAsyncDouble(m_mpv, "speed", playbackSpeedFactor(settings.speedIndex));
    setAsyncDouble(m_mpv, "sub-delay", settings.subtitleDelay);
}

void MpvBackend::selectSubtitleTrack(int trackId) {
    if (!m_mpv)
        return;
    if (trackId > 0) {
        int64_t id = trackId;
        mpv_set_property_async(m_mpv, 0, "sid", MPV_FORMAT_INT64, &id);
        setAsyncFlag(m_mpv, "sub-visibility", false);
        return;
    }
    const char* no = "no";
    mpv_set_property_async(m_mpv, 0, "sid", MPV_FORMAT_STRING, &no);
    std::lock_guard lock(m_mediaInfoMutex);
    m_subtitleText.clear();
}

// --- frame picking

bool MpvBackend::pickFrame(double displayHz, VideoFrame& frame, VideoFrame& compareSource) {
    if (!m_hasMedia.load())
        return false;
    const Settings& settings = Settings::instance();
    PickInput in;
    in.playing = m_playing.load();
    in.motionTarget = static_cast<int>(settings.motionTarget);
    in.motionQuality = static_cast<int>(settings.motionQuality);
    in.speed = playbackSpeedFactor(settings.speedIndex);
    in.sourceFps = sourceFps();
    in.displayHz = displayHz;
    in.motionRate =
        motionOutputRate(settings.motionTarget, in.sourceFps, std::clamp(displayHz, 30.0, 360.0));
    if (m_engineInitialised && m_motionEngine) {
        int ringW = 0, ringH = 0;
        {
            std::lock_guard lock(m_ringMutex);
            ringW = m_ringWidth;
            ringH = m_ringHeight;
        }
        in.engineReady = ringW > 0 && ringH > 0 && m_motionEngine->isReadyFor(ringW, ringH);
        in.outputAvailable = in.engineReady && ensureAiOutputs(ringW, ringH);
    }

    bool fenced = false;
    std::unique_lock lock(m_ringMutex);
    m_pickCount.fetch_add(1);
    if (m_latestSlot < 0 || m_latestSlot >= kRingSlots ||
        m_history[static_cast<size_t>(m_latestSlot)].texture == 0)
        return false;
    auto frameOf = [this](int index) {
        const HistorySlot& slot = m_history[static_cast<size_t>(index)];
        return VideoFrame{slot.texture, index, slot.generation, m_ringWidth, m_ringHeight};
    };
    const VideoFrame latest = frameOf(m_latestSlot);
    VideoFrame previous = latest;
    if (m_previousSlot >= 0 && m_previousSlot < kRingSlots &&
        m_history[static_cast<size_t>(m_previousSlot)].texture != 0)
        previous = frameOf(m_previousSlot);
    in.latestSeq = m_history[static_cast<size_t>(m_latestSlot)].seq;
    in.previousDistinct = previous.texture != latest.texture;
    in.haveLastFrame = static_cast<bool>(m_lastFrame);
    // The ring may have been re-created since the outputs were sized.
    if (m_ringWidth != m_aiOutputWidth || m_ringHeight != m_aiOutputHeight)
        in.outputAvailable = false;

    VideoFrame output;
    struct Job {
        std::unique_lock<std::mutex>& lock;
        uint64_t generation;
        const VideoFrame& previous;
        const VideoFrame& latest;
        VideoFrame& output;
    } job{lock, m_ringGeneration.load(), previous, latest, output};
    // Two pointers fit the function object's own storage: no allocation per pick.
    const InterpolateFn interpolate = [this, &job](float t, float t0, bool reuseFlow) {
        return interpolateFrame(job.lock, job.generation, job.previous, job.latest, t, t0,
                                reuseFlow, job.output);
    };
    const PickResult result = m_pacer.pick(in, interpolate);
    m_lastPick = {result.choice, result.t, result.span, result.reusedFlow, previous, latest};
    VideoFrame shown, compare;
    switch (result.choice) {
        case PickChoice::None:
            return false;
        case PickChoice::Hold:
            shown = m_lastFrame;
            compare = m_lastOriginal ? m_lastOriginal : previous;
            break;
        case PickChoice::Previous:
            shown = compare = previous;
            break;
        case PickChoice::Interpolated:
            shown = output;
            compare = previous;
            ++m_framesMade;
            m_flowReuses += result.reusedFlow;
            break;
        case PickChoice::Latest:
            shown = compare = latest;
            break;
    }
    fenceUnpinned(shown.slot, compare.slot, fenced);
    setPins(shown.slot, compare.slot);
    m_lastFrame = shown;
    m_lastOriginal = compare;
    lock.unlock();
    if (fenced)
        glFlush();
    frame = shown;
    compareSource = compare;
    return true;
}

void MpvBackend::fenceUnpinned(int keepA, int keepB, bool& fenced) {
    // Slots the window stops reading get a fence after its earlier draws, so the render
    // thread does not overwrite them while those draws are still pending. One context
    // orders its own draws.
    if (m_options.renderOnFrameLoop)
        return;
    for (const int old : m_pinnedSlots) {
        if (old < 0 || old >= kRingSlots || old == keepA || old == keepB)
            continue;
        HistorySlot& slot = m_history[static_cast<size_t>(old)];
        deleteFence(slot.readFence);
        slot.readFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        fenced = true;
    }
}

InterpolateResult MpvBackend::interpolateFrame(std::unique_lock<std::mutex>& ringLock,
                                               uint64_t generation, const VideoFrame& previous,
                                               const VideoFrame& latest, float t, float t0,
                                               bool reuseFlow, VideoFrame& output) {
    // Both frames stay pinned while the ring lock is released for the engine run, so the
    // render thread writes neither of them meanwhile.
    bool fenced = false;
    fenceUnpinned(previous.slot, latest.slot, fenced);
    setPins(previous.slot, latest.slot);
    const int index = m_aiOutputIndex;
    const int width = previous.width, height = previous.height;
    ringLock.unlock();
    if (fenced)
        glFlush();

    bool ringChanged = false;
    {
        std::lock_guard presenterLock(m_presenter->mutex());
        ringChanged = m_ringGeneration.load() != generation;
    }
    bool ok = false;
    if (!ringChanged && readBackSlot(previous) && readBackSlot(latest)) {
        const SlotCopy& a = m_slotCopies[static_cast<size_t>(previous.slot)];
        const SlotCopy& b = m_slotCopies[static_cast<size_t>(latest.slot)];
        // Slot numbers name the frames for the engine; their generations tell a rewrite.
        const motion::FrameView prev{a.texels.data(), width, height,
                                     static_cast<uint64_t>(previous.slot) + 1, previous.generation};
        const motion::FrameView next{b.texels.data(), width, height,
                                     static_cast<uint64_t>(latest.slot) + 1, latest.generation};
        m_aiTexels.resize(static_cast<size_t>(width) * height * 4);
        const motion::FrameTarget out{m_aiTexels.data(), width, height,
                                      static_cast<uint64_t>(kRingSlots + 1 + index)};
        ok = reuseFlow ? m_motionEngine->interpolateReusingFlow(prev, next, out, t, t0)
                       : m_motionEngine->interpolate(prev, next, out, t, 0.3f);
        if (ok) {
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glBindTexture(GL_TEXTURE_2D, m_aiOutputs[static_cast<size_t>(index)]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_HALF_FLOAT,
                            m_aiTexels.data());
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
            output = {m_aiOutputs[static_cast<size_t>(index)], -1, ++m_aiOutputWrites, width,
                      height};
            m_aiOutputIndex = 1 - index;
        }
    }
    ringLock.lock();
    if (ringChanged || m_ringGeneration.load() != generation)
        return InterpolateResult::RingChanged;
    return ok ? InterpolateResult::Ok : InterpolateResult::Failed;
}

bool MpvBackend::readBackSlot(const VideoFrame& frame) {
    if (frame.slot < 0 || frame.slot >= kRingSlots || !frame.texture)
        return false;
    SlotCopy& copy = m_slotCopies[static_cast<size_t>(frame.slot)];
    if (copy.generation == frame.generation && copy.width == frame.width &&
        copy.height == frame.height)
        return true;
    copy.generation = 0;
    copy.texels.resize(static_cast<size_t>(frame.width) * frame.height * 4);
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint bound = 0, packAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, frame.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_HALF_FLOAT, copy.texels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    if (glGetError() != GL_NO_ERROR)
        return false;
    copy.generation = frame.generation;
    copy.width = frame.width;
    copy.height = frame.height;
    ++m_slotReadbacks;
    return true;
}

bool MpvBackend::ensureAiOutputs(int width, int height) {
    if (m_aiOutputs[0] && m_aiOutputs[1] && width == m_aiOutputWidth && height == m_aiOutputHeight)
        return true;
    deleteAiOutputs();
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(2, m_aiOutputs.data());
    for (const unsigned texture : m_aiOutputs) {
        glBindTexture(GL_TEXTURE_2D, texture);
        defineFrameTexture(width, height);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    if (glGetError() != GL_NO_ERROR || !m_aiOutputs[0] || !m_aiOutputs[1]) {
        deleteAiOutputs();
        return false;
    }
    m_aiOutputWidth = width;
    m_aiOutputHeight = height;
    m_aiOutputIndex = 0;
    return true;
}

void MpvBackend::deleteAiOutputs() {
    // On the window's context, where they were made; a frame the window still draws
    // keeps its storage until that draw is done.
    for (unsigned& texture : m_aiOutputs) {
        if (texture)
            glDeleteTextures(1, &texture);
        texture = 0;
    }
    m_aiOutputWidth = m_aiOutputHeight = 0;
    m_aiOutputIndex = 0;
}

void MpvBackend::logInterpolationSummary() {
    if (m_framesMade == 0)
        return;
    debugLog(
        "MpvBackend::pickFrame intermediate frames=" + std::to_string(m_framesMade) +
        " reusedFlow=" + std::to_string(m_flowReuses) +
        " readbacks=" + std::to_string(m_slotReadbacks) +
        " shownFps=" + platform::formatDouble(m_pacer.measuredFps(), 1) + " inferenceMs=" +
        platform::formatDouble(m_motionEngine ? m_motionEngine->m_lastInferenceMs.load() : 0.0, 2) +
        " engine=" + wideToUtf8(motionEngineName()));
    m_framesMade = m_flowReuses = 0;
}

void MpvBackend::resetPacing() {
    logInterpolationSummary();
    // The ring keeps its frames: a paused picture stays on screen.
    std::lock_guard lock(m_ringMutex);
    m_lastFrame = {};
    m_lastOriginal = {};
    m_pacer.reset();
}

void MpvBackend::forgetFrames() {
    logInterpolationSummary();
    std::lock_guard lock(m_ringMutex);
    m_latestSlot = m_previousSlot = -1;
    m_lastFrame = {};
    m_lastOriginal = {};
    m_pacer.reset();
}

VideoFrame MpvBackend::latestFrame() {
    std::lock_guard lock(m_ringMutex);
    if (m_latestSlot < 0 || m_latestSlot >= kRingSlots)
        return {};
    const HistorySlot& slot = m_history[static_cast<size_t>(m_latestSlot)];
    if (slot.texture == 0)
        return {};
    return {slot.texture, m_latestSlot, slot.generation, m_ringWidth, m_ringHeight};
}
