// Graphics set-up, render targets and the frame loop of the main window.

#include <chrono>
#include <cmath>
#include <thread>

#include "app/frame_loop.h"
#include "app/main_window.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/version.h"
#include "platform/gl_context.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "subtitles/subtitle_controller.h"
#include "subtitles/subtitle_overlay.h"
#include "ui/idle_card.h"
#include "ui/overlay_pass.h"
#include "ui/toast.h"

using namespace platform;

namespace {

// Passes family, weight, size, the two alignments and the wrap flag to TextFormat::create, in that
// order.
std::unique_ptr<TextFormat> makeFormat(const wchar_t* family, int weight, float size,
                                       TextAlignment text, ParagraphAlignment paragraph,
                                       bool wrap) {
    return TextFormat::create({family, weight, size, text, paragraph, wrap});
}

}  // namespace

// The GL context must be current before the targets exist. initPlayback makes it current again
// after the back end starts. The order below holds: formats and language first, then playback, the
// seek preview, the playlist card, the icon and the sender, and the render targets last.
// m_targetsCreated is set only once every step has succeeded.
bool MainWindow::initGraphics() {
    if (!m_window->makeCurrent())
        return false;
    m_frameTargets = std::make_unique<FrameTargets>();
    m_d2dContext = std::make_unique<DrawContext>();

    using TA = TextAlignment;
    using PA = ParagraphAlignment;
    // Each format fixes family, weight, size, alignment and wrapping once. The times, values and
    // icon labels use the second family in the list, with trailing or centred alignment.
    m_idleTitleFormat = makeFormat(L"Segoe UI", 700, 22, TA::Center, PA::Center, true);
    m_idleVersionFormat = makeFormat(L"Segoe UI", 500, 11.5f, TA::Center, PA::Center, true);
    m_toastFormat = makeFormat(L"Segoe UI", 600, 12.5f, TA::Center, PA::Center, false);
    m_tooltipFormat = makeFormat(L"Segoe UI", 500, 11, TA::Center, PA::Center, false);
    m_timeFormat = makeFormat(L"Consolas", 500, 12, TA::Trailing, PA::Center, false);
    m_infoHeadingFormat = makeFormat(L"Segoe UI", 700, 12, TA::Leading, PA::Center, false);
    m_infoLabelFormat = makeFormat(L"Segoe UI", 600, 11.5f, TA::Leading, PA::Center, false);
    m_infoValueFormat = makeFormat(L"Segoe UI", 500, 11.5f, TA::Leading, PA::Center, false);
    m_compareTitleFormat = makeFormat(L"Segoe UI", 700, 13, TA::Center, PA::Center, false);
    m_compareStatsFormat = makeFormat(L"Segoe UI", 500, 11.2f, TA::Center, PA::Near, true);
    m_popupFormat = makeFormat(L"Segoe UI", 700, 11.5f, TA::Leading, PA::Center, false);
    m_popupItemFormat = makeFormat(L"Segoe UI", 500, 12, TA::Leading, PA::Center, false);
    m_popupCheckedItemFormat = makeFormat(L"Segoe UI", 600, 12, TA::Leading, PA::Center, false);
    m_panelTitleFormat = makeFormat(L"Segoe UI", 700, 13, TA::Leading, PA::Center, false);
    m_panelTextFormat = makeFormat(L"Segoe UI", 400, 12, TA::Leading, PA::Center, false);
    m_panelValueFormat = makeFormat(L"Consolas", 500, 11.5f, TA::Trailing, PA::Center, false);
    m_iconLabelFormat = makeFormat(L"Consolas", 700, 10.5f, TA::Center, PA::Center, false);
    m_seekTimeFormat = makeFormat(L"Consolas", 700, 12, TA::Center, PA::Center, false);
    // The interface language is set after the formats and before any card that shows localized
    // text is made.
    platform::setInterfaceLanguage(uiLanguageCode(effectiveUiLanguage()));

    // If playback cannot start, no render targets are made and the set-up fails.
    if (!initPlayback())
        return false;
    initSeekPreview();
    initPlaylistPanel();
    loadAppIcon();
    initSpoutSender();
    if (!createRenderTargets())
        return false;
    m_targetsCreated = true;
    return true;
}

// Runs under the presenter's lock, so no draw uses targets while they are being replaced. The old
// targets are released first. Client sizes are clamped to at least 1, so a 0×0 window still gets
// 1×1 targets, and the DPI scale is read again on each call.
bool MainWindow::createRenderTargets() {
    if (!m_window || !m_window->exists() || !m_d2dContext || !m_frameTargets)
        return false;
    lockPresenter();
    releaseRenderTargets();
    const int width = std::max(m_window->clientWidth(), 1);
    const int height = std::max(m_window->clientHeight(), 1);
    m_dpiScale = m_window->dpiScale();
    bool ok = m_window->makeCurrent() &&
              m_frameTargets->create(width, height, m_window->defaultFramebuffer());
    // The draw context is resized only when the frame targets were created, so the two always
    // agree on size.
    if (ok)
        m_d2dContext->resize(width, height, m_dpiScale);
    // The back buffer's format is known from here on: no draw asks the driver again.
    if (m_presenter && ok)
        m_presenter->rememberTarget(m_frameTargets->backBufferFramebuffer());
    unlockPresenter();
    return ok;
}

// The cached brushes are dropped and rebuilt lazily by brush(). The presenter forgets the back
// buffer before the GL targets go, and they go only when the context can be made current.
void MainWindow::releaseRenderTargets() {
    lockPresenter();
    for (auto& slot : m_brushes)
        slot.reset();
    if (m_presenter)
        m_presenter->forgetTarget();
    if (m_frameTargets && m_window->makeCurrent())
        m_frameTargets->release();
    unlockPresenter();
}

// Looks first for an icon file next to the executable, then in a relative Sources folder. Failing
// both, it renders the program's SVG mark at 76 units times the DPI scale, so a scale of 1.5 gives
// 114 pixels, never less than 1. The window icon is set from whichever path loaded.
bool MainWindow::loadAppIcon() {
    if (!m_d2dContext)
        return false;
    std::error_code error;
    std::filesystem::path path = pathFromWide(exeDirectory()) / "Sources" / "AppIcon.ico";
    if (!std::filesystem::exists(path, error))
        path = std::filesystem::path("Sources") / "AppIcon.ico";
    if (std::filesystem::exists(path, error)) {
        m_appIconBitmap = Bitmap::load(path.string());
    } else {
        // The program's own mark, rendered at the idle card's size.
        path = appIconSvgPath();
        const int size = std::max(1, static_cast<int>(std::lround(76 * m_dpiScale)));
        m_appIconBitmap = Bitmap::load(path.string(), size);
    }
    if (m_appIconBitmap && m_window)
        m_window->setIcon(path.string());
    return m_appIconBitmap != nullptr;
}

void MainWindow::toggleFullScreen() {
    // Leaving full screen restores the placement saved on entry. Entering saves the placement
    // first and goes full screen only when that placement is valid; otherwise m_fullScreen stays
    // false.
    if (m_fullScreen) {
        m_window->leaveFullScreen(m_savedPlacement);
        m_fullScreen = false;
    } else {
        m_savedPlacement = m_window->placement();
        if (m_savedPlacement.valid) {
            m_window->enterFullScreen();
            m_fullScreen = true;
        }
    }
    updateMenuChecks();
}

// The screen rate is clamped, with 0 used when there is no window, and handed to the back end. The
// loop also sleeps one period of this rate while hidden.
double MainWindow::readDisplayRefreshRate() {
    const double hz = m_window ? m_window->screenRefreshRate() : 0.0;
    m_displayRefreshHz = frame_loop::clampRefreshRate(hz);
    if (m_backend)
        m_backend->setDisplayRate(m_displayRefreshHz);
    return m_displayRefreshHz;
}

// There are 16 slots, 0 to 15. A slot that already holds a brush is recoloured instead of being
// rebuilt. Any other slot, or a missing draw context, gives null.
SolidBrush* MainWindow::brush(unsigned slot, ColorF color) {
    if (!m_d2dContext || slot > 15)
        return nullptr;
    auto& held = m_brushes[slot];
    if (held) {
        held->setColor(color);
    } else {
        held = std::make_unique<SolidBrush>(color);
    }
    return held.get();
}

float MainWindow::measureTextWidth(std::wstring_view text, const TextFormat* format) const {
    // An empty text, a null format or no draw context measures 0 without calling the context.
    if (!m_d2dContext || !format || text.empty())
        return 0.0f;
    return m_d2dContext->measureTextWidth(text, *format);
}

// Each pass works out whether the loop is active from the back end, the media, the playing state,
// the engine being busy and the fade. pumpEvents is told when the loop is idle. An idle pass
// handles events only and draws nothing.
int MainWindow::runMessageLoop() {
    auto& dispatcher = MessageDispatcher::instance();
    for (;;) {
        const bool engineBusy = motionEngineBusy();
        const bool hasMedia = backendHasMedia();
        const bool playing = backendIsPlaying();
        const bool active = frame_loop::loopIsActive(m_backend != nullptr, hasMedia, playing,
                                                     engineBusy, m_fadeActive);
        // No event source left: end cleanly rather than with a stale value.
        if (!dispatcher.pumpEvents(!active))
            return 0;
        if (dispatcher.quitRequested())
            return dispatcher.quitCode();
        if (!active)
            continue;
        // A hidden or minimized window reports a frame that was not swapped and sleeps one refresh
        // period; at 60 Hz that is about 16.7 ms.
        if (!m_window->isExposed() || m_window->isMinimized()) {
            if (m_backend)
                m_backend->frameSwapped(false);
            // Nothing to show: wait a refresh period instead of spinning.
            std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / m_displayRefreshHz));
            continue;
        }
        renderFrame();
        // When the frame-loop rules call for it, the loop waits 10 ms after the frame before the
        // next pass.
        if (frame_loop::loopSleepsAfterFrame(m_backend != nullptr, hasMedia, playing)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void MainWindow::renderFrame() {
    if (!m_window || !m_frameTargets || !m_frameTargets->valid() || !m_d2dContext)
        return;
    if (!m_window->makeCurrent())
        return;

    // The controls' opacity steps toward its target by the time since the last frame. The fade's
    // active flag keeps the loop running until the fade ends.
    const auto fade = frame_loop::stepControlsFade(m_controlsOpacity, m_controlsTargetOpacity,
                                                   m_lastFrameTime, monotonicSeconds());
    m_controlsOpacity = fade.opacity;
    m_lastFrameTime = fade.lastFrameTime;
    m_fadeActive = fade.active;
    announceMotionBlending();  // the last swap may have started the blending
    // Taken before drawing, so a change made during this frame still differs from
    // m_presentedChanges and is drawn next time.
    const uint64_t changesDrawn = m_interfaceChanges;  // before anything is drawn

    const int viewportWidth = std::max(m_window->clientWidth(), 1);
    const int viewportHeight = std::max(m_window->clientHeight(), 1);
    const float width = m_d2dContext->widthDips();
    const float height = m_d2dContext->heightDips();
    const int pixelWidth = frame_loop::pixelSize(width, m_dpiScale);
    const int pixelHeight = frame_loop::pixelSize(height, m_dpiScale);

    // Frame-loop rendering: libmpv's pending frame goes into the ring first.
    if (m_backend)
        m_backend->renderFromFrameLoop();
    // A frame is picked only when there is media. Without a picked frame, the idle card is drawn
    // instead of video.
    const bool haveFrame = backendHasMedia() && pickVideoFrame();
    const bool drewVideo = haveFrame && m_presenter && m_pickedFrame && m_frameTargets;
    // The lock covers the overlay draw and every GL pass up to the swap's bookkeeping, and it is
    // released on both the skip path and the draw path.
    lockPresenter();
    // The overlay is drawn on the CPU first: its content decides whether the GL passes
    // would change any pixel.
    m_d2dContext->beginDraw();
    m_d2dContext->pushAxisAlignedClip({0, 0, width, height});
    if (!drewVideo)
        drawIdleCard(width, height);
    if (m_subtitles && backendHasMedia())
        m_subtitles->updateForFrame();
    drawOverlays(width, height, pixelWidth, pixelHeight);
    drawModals(width, height);
    drawMotionTuningOverlay(width, height);
    m_d2dContext->popAxisAlignedClip();
    if (takeSettingsSaveFailure())
        showToast(localizedText(383), 3.0, false);
    drawToast(width, height);
    const DrawResult result = m_d2dContext->endDraw();
    // Counts as empty only when the draw succeeded with no primitives. Comparing this with the
    // last presented value catches an overlay that has just appeared or gone.
    const bool overlayEmpty = result == DrawResult::Ok && m_d2dContext->primitiveCount() == 0;
    frame_loop::PassChanges changes;
    changes.drewVideo = drewVideo;
    // The key holds texture, slot, generation, target generation, zoom, pan and compare mode, so
    // any change to the view counts as a new picture.
    changes.sameVideo = m_pickedKey == m_presentedKey;
    // Nothing repainted since the last composite: the overlay on screen is this one
    // (a subtitle or the controls standing still cost no pass either).
    changes.overlayUnchanged = result == DrawResult::Ok && !m_d2dContext->hasPendingUpload() &&
                               overlayEmpty == m_presentedOverlayEmpty;
    changes.fadeActive = m_fadeActive;
    changes.interfaceChanged = changesDrawn != m_presentedChanges;
    // When nothing changed, the frame is neither composited nor swapped. The back end still waits
    // for a new frame or the next refresh and is told of a swap, so the loop keeps its cadence.
    if (frame_loop::passCanBeSkipped(changes)) {
        // The same picture again: no pass, no swap; the loop still keeps its cadence.
        unlockPresenter();
        // A frame that comes meanwhile is shown at once, not a refresh later.
        if (m_backend)
            m_backend->waitForNewFrame(m_window->nextRefreshDelay(m_displayRefreshHz));
        else
            m_window->waitForNextRefresh(m_displayRefreshHz);
        if (m_backend)
            m_backend->frameSwapped(true);
        releasePickedFrame();
        return;
    }
    // The presenter writes every pixel of its viewport, bars included: a clear under it
    // would be a full-window pass for nothing.
    const bool presenterCovers = drewVideo && viewportWidth == m_frameTargets->width() &&
                                 viewportHeight == m_frameTargets->height();
    // Only frames with video are timed. The cost reaches the back end only once a result is ready,
    // which poll reports as 0 or more.
    const bool timed = drewVideo && m_backend;
    if (timed)
        m_presenterTimer.begin();
    if (!presenterCovers)
        m_frameTargets->clear({0, 0, 0, 1});
    if (drewVideo && !drawPickedFrame(viewportWidth, viewportHeight) && presenterCovers)
        m_frameTargets->clear({0, 0, 0, 1});
    if (result == DrawResult::Ok)
        m_frameTargets->compositeOverlay(*m_d2dContext);
    if (timed) {
        m_presenterTimer.end();
        // Read back frames later, without a wait; -1 until one has finished.
        const double seconds = m_presenterTimer.poll();
        if (seconds >= 0.0)
            m_backend->presenterPassCost(seconds);
    }
    unlockPresenter();
    // Without video the key is reset, so video that comes back is never taken for the same
    // picture.
    m_presentedKey = drewVideo ? m_pickedKey : PresentedKey{};
    m_presentedOverlayEmpty = overlayEmpty;

    // After a lost target, m_presentedChanges is not updated, so the next pass sees the interface
    // as changed and draws it again.
    if (result == DrawResult::RecreateTarget) {
        createRenderTargets();
        releasePickedFrame();
        return;  // dropped: the next pass draws every change again
    }
    m_presentedChanges = changesDrawn;
    sendSpoutFrame();
    // The back end learns whether the swap happened, and the picked textures are released last.
    const bool swapped = m_window->swapBuffers(m_displayRefreshHz);
    if (m_backend)
        m_backend->frameSwapped(swapped);
    releasePickedFrame();
}

// The hover and pressed states shape the open button, and its rect is written back to
// m_idleOpenButtonRect for the pointer handlers.
void MainWindow::drawIdleCard(float width, float height) {
    if (!m_d2dContext)
        return;
    const ui::IdleCardResources resources{m_idleTitleFormat.get(), m_idleVersionFormat.get(),
                                          m_appIconBitmap.get()};
    ui::drawIdleCard(
        *m_d2dContext, [this](unsigned slot, ColorF color) { return brush(slot, color); },
        resources, productDisplayName(), std::wstring(L"v") + kAppVersion, m_idleOpenHovered,
        m_idleOpenPressed, width, height, m_idleOpenButtonRect);
}

void MainWindow::drawOverlays(float width, float height, int pixelWidth, int pixelHeight) {
    // The bar's rect is computed first each frame, so later steps and the playlist card use the
    // current size.
    m_controlBarRect = ui::controlBarRect(width, height);
    ui::OverlayInputs inputs;
    inputs.hasMedia = backendHasMedia();
    inputs.subtitleOverlayShown = m_subtitleOverlay && !m_subtitleOverlay->hidden();
    inputs.compareViewOn = m_presenter && m_presenter->compareMode();
    inputs.showPlaybackInfo = Settings::instance().showPlaybackInfo;
    inputs.controlsVisible = m_controlsVisible;
    inputs.controlsOpacity = m_controlsOpacity;
    inputs.seekHovering = m_seekHovering;
    inputs.seekDragging = m_seekDragging;
    inputs.fineTuneVisible = m_fineTuneVisible;
    inputs.playlistPanelVisible = playlistPanelVisible();
    inputs.optionPopupOpen = optionPopupOpen();
    float labelsBottom = 0;
    // overlaySteps picks the steps and their order from the inputs. labelsBottom carries the
    // compare labels' bottom edge to the playback info panel, which starts below it; it stays 0
    // when the labels are not drawn.
    for (const ui::OverlayStep step : ui::overlaySteps(inputs)) {
        switch (step) {
            case ui::OverlayStep::Subtitles:
                drawSubtitles(width, height);
                break;
            case ui::OverlayStep::CompareLabels:
                drawCompareLabels(width, height, pixelWidth, pixelHeight, &labelsBottom);
                break;
            case ui::OverlayStep::PlaybackInfo:
                drawPlaybackInfoPanel(width, height, pixelWidth, pixelHeight,
                                      ui::playbackInfoTop(labelsBottom));
                break;
            case ui::OverlayStep::ControlBar:
                drawControlBar(width, height);
                break;
            case ui::OverlayStep::SeekPreview:
                drawSeekPreview();
                break;
            case ui::OverlayStep::OptionPopup:
                drawOptionPopup(width, height);
                break;
            case ui::OverlayStep::FineTunePanel:
                drawFineTunePanel(width, height);
                break;
            case ui::OverlayStep::PlaylistPanel:
                drawPlaylistPanel(width);
                break;
            case ui::OverlayStep::Tooltip:
                drawTooltip(width);
                break;
        }
    }
}

void MainWindow::drawToast(float width, float height) {
    if (!m_d2dContext)
        return;
    // The drawer works on a copy of the toast. When it comes back with empty text, the stored text
    // is cleared too.
    ui::ToastState toast{m_toastText, m_toastWithIcon, m_toastExpiry};
    ui::drawToast(
        *m_d2dContext, [this](unsigned slot, ColorF color) { return brush(slot, color); },
        {m_toastFormat.get(), m_appIconBitmap.get()}, toast, monotonicSeconds(), width, height);
    if (toast.text.empty())
        m_toastText.clear();
}
