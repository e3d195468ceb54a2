// Hooks between the main window and the playback back end: set-up, the frame
// pick and draw through the presenter, stop and shut-down.

#include <algorithm>

#include "app/main_window.h"
#include "app/tensorrt_bootstrap.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "platform/file_dialog.h"
#include "platform/gl_context.h"
#include "platform/power.h"
#include "platform/window.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "playlist/playlist_store.h"
#include "subtitles/embedded_subtitle_tracks.h"
#include "subtitles/subtitle_controller.h"
#include "subtitles/subtitle_overlay.h"

using namespace platform;

namespace {

template <class T>
Owned<T> own(T* object) {
    return Owned<T>(object, [](T* p) { delete p; });
}

// Keeps the screen saver off while playing; released at shut-down.
AwakeInhibitor g_awakeInhibitor;

}  // namespace

static_assert(MpvBackend::kSubtitleTracksMessage == WM_APP_SUBTITLE_TRACKS_CHANGED);
static_assert(MpvBackend::kMotionEngineStatusMessage == WM_APP_MOTION_ENGINE_STATUS);

bool MainWindow::initPlayback() {
    if (!m_window || !m_window->makeCurrent())
        return false;
    m_presenter = own(new Presenter());
    if (!m_presenter->init()) {
        debugLog("[MainWindow] presenter could not be set up");
        return false;
    }

    BackendHost host;
    // The back end's threads only post or wake; the dispatcher outlives the window.
    host.postMessage = [](unsigned message, uintptr_t wParam, intptr_t lParam) {
        MessageDispatcher::instance().post(message, wParam, lParam);
    };
    host.invalidate = [] { MessageDispatcher::instance().invalidate(); };
    host.keepAwake = [](bool playing) { g_awakeInhibitor.setAwake(playing); };
    BackendOptions options;
    options.displayHz = m_displayRefreshHz;
    // Where the driver cannot draw on a second thread, libmpv draws in the frame loop. On
    // software GL the thread stays: it shows more frames from 1080p60 up than the loop does,
    // though the loop's stills are shorter at 2160p.
    options.renderOnFrameLoop = !GlContext::threadedRenderingSupported();
    options.tensorRtCapable = g_tensorRtCapable;
    options.engineStatusId = g_startupEngineStatus;
    m_backend = own(new MpvBackend());
    // Before the back end's threads start; each notice carries the open it is about.
    m_backend->onEndOfFile = [](uint64_t openId) {
        MessageDispatcher::instance().post(WM_APP_PLAYBACK_ENDED, 0, static_cast<intptr_t>(openId));
    };
    m_backend->onOpenFailed = [](uint64_t openId) {
        MessageDispatcher::instance().post(WM_APP_PLAYBACK_ENDED, kPlaybackEndedFailed,
                                           static_cast<intptr_t>(openId));
    };
    if (!m_backend->initialize(m_window->glContext(), m_presenter.get(), std::move(host),
                               std::move(options))) {
        debugLog("[MainWindow] playback back end could not be started");
        return false;
    }
    // The initialisation may have made the render thread's context current here.
    if (!m_window->makeCurrent())
        return false;
    // Every file dialog opens by the file being shown, when there is one.
    platform::setDialogCurrentFileSource([backend = m_backend.get()] {
        return backend->hasMedia() ? backend->currentPath() : std::wstring();
    });

    Settings& settings = Settings::instance();
    m_subtitleOverlay = own(new SubtitleOverlay(settings));

    SubtitleControllerHost subtitleHost;
    subtitleHost.hasOverlay = [this] { return m_subtitleOverlay != nullptr; };
    subtitleHost.setOverlayText = [this](std::optional<std::wstring> text) {
        if (m_subtitleOverlay)
            m_subtitleOverlay->setText(text);
    };
    subtitleHost.showToast = [this](std::wstring_view text, double seconds) {
        showToast(text, seconds, false);
    };
    subtitleHost.updateMenuChecks = [this] { updateMenuChecks(); };
    subtitleHost.repaint = [this] { repaint(); };
    subtitleHost.seekDragging = [this] { return m_seekDragging; };
    subtitleHost.seekDragFraction = [this] { return m_seekDragFraction; };
    subtitleHost.setDialogOpen = [this](bool open) { dialogOpen = open; };
    subtitleHost.pickFiles = [](const SubtitleFileDialogRequest& request) {
        return platform::showOpenDialog({request.title, request.filters, request.startFolder});
    };
    // Files load on the controller's loader thread; the next frame takes them.
    subtitleHost.backgroundLoadReady = [] { MessageDispatcher::instance().invalidate(); };
    m_subtitles = own(new SubtitleController(settings, std::move(subtitleHost)));

    MpvBackend* backend = m_backend.get();
    SubtitleBackendView view;
    view.hasMedia = [backend] { return backend->hasMedia(); };
    view.isPlaying = [backend] { return backend->isPlaying(); };
    view.timePos = [backend] { return backend->timePos(); };
    view.duration = [backend] { return backend->duration(); };
    view.embeddedTracks = [backend] { return toEmbeddedSubtitleInfo(backend->subtitleTracks()); };
    view.embeddedText = [backend] { return backend->subtitleText(); };
    view.formatLabel = [backend] { return backend->formatLabel(); };
    view.currentPath = [backend] { return backend->currentPath(); };
    view.selectTrack = [backend](int32_t id) { backend->selectSubtitleTrack(id); };
    view.play = [backend] { backend->play(); };
    view.pause = [backend] { backend->pause(); };
    m_subtitles->setBackend(std::move(view));
    return true;
}

bool MainWindow::backendHasMedia() const {
    return m_backend && m_backend->hasMedia();
}

bool MainWindow::backendIsPlaying() const {
    return m_backend && m_backend->isPlaying();
}

bool MainWindow::mpvBlendingShown() const {
    return m_backend && m_backend->usingMpvInterpolation() && m_backend->displaySyncActive() &&
           m_backend->engineLineStatus() == 0;
}

void MainWindow::announceMotionBlending() {
    if (m_universalSmoothNoticeShown || !mpvBlendingShown())
        return;
    m_universalSmoothNoticeShown = true;
    showToast(localizedText(320), 4.5, true);
}

bool MainWindow::motionEngineBusy() const {
    // Building, or the preparation overlay still on screen (its snapshot is visible).
    if (!m_backend || !m_backend->motionEngine())
        return false;
    motion::MotionEngine* engine = m_backend->motionEngine();
    return engine->m_building.load() || engine->progressVisible();
}

bool MainWindow::pickVideoFrame() {
    m_pickedFrame = m_pickedCompare = 0;
    m_pickedKey = {};
    if (!m_backend || !m_presenter || !m_backend->hasMedia())
        return false;
    VideoFrame frame, compare;
    if (!m_backend->pickFrame(m_displayRefreshHz, frame, compare) || !frame)
        return false;
    m_pickedFrame = frame.texture;
    m_pickedCompare = compare ? compare.texture : frame.texture;
    m_pickedKey = {frame.texture,       frame.slot,
                   frame.generation,    m_frameTargets ? m_frameTargets->generation() : 0,
                   m_presenter->zoom(), m_presenter->panX(),
                   m_presenter->panY(), m_presenter->compareMode()};
    m_endRules.onPlaying();  // this file plays
    return true;
}

bool MainWindow::drawPickedFrame(int viewportWidth, int viewportHeight) {
    if (!m_presenter || !m_backend || !m_pickedFrame || !m_frameTargets)
        return false;
    const int displayWidth =
        m_backend->displayWidth() > 0 ? m_backend->displayWidth() : m_backend->videoWidth();
    const int displayHeight =
        m_backend->displayHeight() > 0 ? m_backend->displayHeight() : m_backend->videoHeight();
    return m_presenter->draw(m_pickedFrame, m_pickedCompare,
                             m_frameTargets->backBufferFramebuffer(), viewportWidth, viewportHeight,
                             std::max(displayWidth, 1), std::max(displayHeight, 1), 1.0f);
}

void MainWindow::releasePickedFrame() {
    // The ring keeps the textures; they stay valid until the next pick.
    m_pickedFrame = m_pickedCompare = 0;
}

void MainWindow::lockPresenter() {
    if (m_presenter)
        m_presenter->mutex().lock();
}

void MainWindow::unlockPresenter() {
    if (m_presenter)
        m_presenter->mutex().unlock();
}

void MainWindow::stopPlayback() {
    if (m_backend)
        m_backend->stop();
}

void MainWindow::shutdownPlayback() {
    // A probe takes at most 1.5 s; its libmpv instance must not outlive the program.
    PlaylistStore::instance().stopProbeJobs(2000);
    if (m_backend)
        m_backend->shutdown();
    if (m_window && m_window->makeCurrent())
        m_presenterTimer.release();
    g_awakeInhibitor.shutdown();
}

void MainWindow::onSettingsChangedPlayback() {
    if (m_backend)
        m_backend->applyAudioSettings();
    if (m_subtitleOverlay)
        m_subtitleOverlay->refreshHidden();
    refreshSubtitleNow();
}
