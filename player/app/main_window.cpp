/*
 * Drives the main window. create sizes and builds the window, graphics and menus, hooks settings
 * changes, then opens the start path. Messages the dispatcher hands over go through handleMessage,
 * which handles system messages inline and passes private messages, timers, hand-overs and the
 * context menu to smaller handlers. Shared state ties these together. m_interfaceChanges counts
 * repaint requests. m_deferredResize with its timer batches size changes. The toast fields are set
 * by showToast and cleared by the toast timer.
 */
#include "app/main_window.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/frame_loop.h"
#include "app/update_status_adapter.h"
#include "core/debug_log.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/version.h"
#include "platform/single_instance.h"
#include "ui/hud_drawing.h"
#include "ui/toast.h"
#include "ui/update_status.h"

using namespace platform;

MainWindow::MainWindow() = default;

bool MainWindow::create(const std::wstring& commandLinePath) {
    // Hand-overs sent from main arrive through this handler as WM_COPYDATA and reach
    // handleCopyData.
    MessageDispatcher::instance().setHandler(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return handleMessage(message, wParam, lParam);
        });
    m_dpiScale = Window::systemDpiScale();
    int screenWidth = 0, screenHeight = 0;
    Window::primaryScreenSize(screenWidth, screenHeight);
    frame_loop::WindowGeometry workArea{};
    Window::primaryScreenWorkArea(workArea.x, workArea.y, workArea.width, workArea.height);
    // Example: at scale 1.5 the placement is 1920 x 1140 pixels, taller than a 1080-pixel screen,
    // so the work-area fit shrinks it.
    const auto geometry = frame_loop::fitToWorkArea(
        frame_loop::initialWindowGeometry(m_dpiScale, screenWidth, screenHeight), workArea);
    m_window = std::make_unique<Window>();
    if (!m_window->create(appWindowTitle(), geometry.x, geometry.y, geometry.width,
                          geometry.height)) {
        debugLog("[MainWindow] window or GL 3.3 context could not be created");
        return false;
    }
    // The window's own screen, now that there is a window.
    readDisplayRefreshRate();
    applyQtTranslations();
    buildMenuBar();
    if (!initGraphics()) {
        debugLog("[MainWindow] graphics set-up failed");
        return false;
    }

    // The Playback Info panel always starts hidden.
    Settings& settings = Settings::instance();
    // The existing listeners are run once so they see the cleared flag. This window's own listener
    // is added only afterwards, so onSettingsChanged does not run here.
    settings.showPlaybackInfo = false;
    for (const auto& listener : settings.changeListeners)
        listener();
    settings.changeListeners.push_back([this] { onSettingsChanged(); });

    MinMaxInfo minMax;
    // The minimum comes from this window's own WM_GETMINMAXINFO branch, so the size set here and
    // the one given during drags both come from minimumTrackSize.
    handleMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&minMax));
    // Never larger than the first placement, which fits the work area.
    m_window->setMinimumSize(std::min(minMax.minTrackWidth, geometry.width),
                             std::min(minMax.minTrackHeight, geometry.height));
    updateMenuChecks();
    m_window->show();

    // A path that cannot be opened is said with the open-failure toast.
    // A lost settings write (full disk, unwritable folder) is told on the next frame.
    setSettingsSaveFailureHook([] { MessageDispatcher::instance().invalidate(); });
    m_updateStatus = &updateStatusSource();
    ensureModals();
    // The guide opens by itself on the first start only, closed or not.
    openAtStart(commandLinePath, !settings.hasSeenQuickGuide);
    if (!settings.hasSeenQuickGuide) {
        settings.hasSeenQuickGuide = true;
        writeSettingDword(setting_names::kHasSeenQuickGuide, 1);
    }
    if (settings.autoCheckUpdates)
        m_window->setTimer(IDT_UPDATE_CHECK, 3500);
    return true;
}

void MainWindow::repaint() {
    // The counter rises even without a window; invalidate is asked only once the window exists.
    ++m_interfaceChanges;
    if (m_window && m_window->exists())
        MessageDispatcher::instance().invalidate();
}

void MainWindow::showToast(std::wstring_view text, double seconds, bool withIcon) {
    m_toastText = std::wstring(text);
    m_toastWithIcon = withIcon;
    // When IDT_TOAST fires, handleTimer kills it and clears m_toastText, which ends the toast.
    m_toastExpiry = monotonicSeconds() + seconds;
    if (m_window)
        m_window->setTimer(IDT_TOAST, ui::toastTimerPeriodMs(seconds));
    repaint();
}

void MainWindow::openAtStart(const std::wstring& commandLinePath, bool showGuide) {
    bool failed = false;
    const std::wstring path = stripEnclosingQuotes(commandLinePath);
    // Only openMedia's result marks a failure; an empty path opens nothing and leaves failed
    // false.
    if (!path.empty())
        failed = !openMedia(path, false);
    if (!showGuide)
        return;
    showQuickGuideModal();
    // The guide holds the eye while the failure toast runs out: it is said again after.
    if (failed)
        m_toastAfterModal = m_toastText;
}

void MainWindow::onModalClosed() {
    if (!m_toastAfterModal.empty())
        showToast(std::exchange(m_toastAfterModal, {}), 2.0, false);
    repaint();
}

void MainWindow::onSettingsChanged() {
    updateMenuChecks();
    platform::setInterfaceLanguage(uiLanguageCode(effectiveUiLanguage()));
    applyQtTranslations();
    onSettingsChangedPlayback();
    // Only an open popup is rebuilt, from its current category.
    if (popupCategory() != OptionPopupCategory::None)
        rebuildOptionPopupItems(popupCategory());
    repaint();
}

intptr_t MainWindow::handleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_DESTROY:
            endFineTuneDrag();  // a drag cut short still stores its value
            if (m_cursorHidden) {
                m_cursorHidden = false;
                m_window->setCursorShape(CursorShape::Arrow);
            }
            // The seek preview, playback and sender are shut down before postQuit, so the loop
            // ends after them.
            stopSeekPreview();
            shutdownPlayback();
            shutdownSpoutSender();
            MessageDispatcher::instance().postQuit(0);
            return 0;
        case WM_MOVE:
            return 0;
        case WM_SIZE:
            // A minimised window, or one whose targets were never built, keeps what it has.
            if (wParam == SIZE_MINIMIZED || !m_targetsCreated)
                return 0;
            // The same size again (a restore, a repeated notice) keeps the targets. A new
            // one is built once the sizes stop changing: an edge being dragged sends many.
            if (!m_frameTargets->valid() || m_frameTargets->width() != loWord(lParam) ||
                m_frameTargets->height() != hiWord(lParam) || m_dpiScale != m_window->dpiScale()) {
                // Each notice pushes the rebuild back: notices at 0, 10 and 20 ms delay it to at
                // least 45 ms. A DPI change alone also counts as a new size.
                m_deferredResize.sizeChanged(monotonicSeconds());
                m_window->setTimer(IDT_DEFERRED_RESIZE, frame_loop::DeferredResize::kDelayMs);
            }
            return 0;
        case WM_PAINT:
            // While media plays, this branch draws nothing.
            if (!(backendHasMedia() && backendIsPlaying())) {
                ++m_interfaceChanges;  // the surface may have lost its pixels
                renderFrame();
            }
            return 0;
        case WM_CLOSE:
            // Playback stops before the window is destroyed; the rest of the teardown runs under
            // WM_DESTROY.
            stopPlayback();
            m_window->destroy();
            return 0;
        case WM_ERASEBKGND:
            // Returning 1 reports the background as erased, so nothing is painted under the frame.
            return 1;
        case WM_SETCURSOR:
            // Outside the client area the cursor is left alone. Inside, a modal's hand wins over
            // the playlist's I-beam, which wins over the hidden cursor.
            if (loWord(static_cast<uintptr_t>(lParam)) != HTCLIENT)
                return 0;
            if (modalWantsHand()) {
                showCursorIfHidden();
                m_window->setCursorShape(CursorShape::Hand);
                return 1;
            }
            if (playlistWantsIBeam()) {
                showCursorIfHidden();
                m_window->setCursorShape(CursorShape::IBeam);
                return 1;
            }
            if (m_cursorHidden) {
                m_window->setCursorShape(CursorShape::Hidden);
                return 1;
            }
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
            // Only the minimum track size is filled in; a null pointer is ignored.
            if (info)
                frame_loop::minimumTrackSize(m_dpiScale, info->minTrackWidth, info->minTrackHeight);
            return 0;
        }
        case WM_COPYDATA:
            return handleCopyData(reinterpret_cast<const CopyDataRecord*>(lParam));
        case WM_CONTEXTMENU:
            return handleContextMenu(lParam);
        case WM_DISPLAYCHANGE:
            readDisplayRefreshRate();
            return 0;
        case WM_COMMAND:
            handleCommand(loWord(wParam));
            return 0;
        case WM_TIMER:
            return handleTimer(static_cast<uint32_t>(wParam));
        case WM_ENTERMENULOOP:
            m_inMenuLoop = true;
            m_window->killTimer(IDT_AUTO_HIDE);
            if (m_cursorHidden) {
                m_cursorHidden = false;
                m_window->setCursorShape(CursorShape::Arrow);
            }
            return 0;
        case WM_EXITMENULOOP:
            m_inMenuLoop = false;
            showCursorAndRestartAutoHide();
            return 0;
        case WM_DPICHANGED: {
            // The high word carries the new DPI; 96 is scale 1, so 144 gives 1.5.
            m_dpiScale = static_cast<float>(hiWord(wParam)) / 96.0f;
            if (const auto* r = reinterpret_cast<const SuggestedRect*>(lParam)) {
                m_window->setGeometry(r->left, r->top, r->right - r->left, r->bottom - r->top);
            }
            // The targets are rebuilt at once, so the pending deferred rebuild is cancelled: its
            // timer is killed and DeferredResize is told nothing is pending.
            m_window->killTimer(IDT_DEFERRED_RESIZE);
            m_deferredResize.rebuilt();
            createRenderTargets();
            renderFrame();
            return 0;
        }
        case WM_DROPFILES:
            if (const auto* dropped = reinterpret_cast<const DroppedPaths*>(wParam))
                onDropFiles(*dropped);
            return 0;
        default:
            // Codes at or above WM_APP are the private messages; every other unhandled message
            // goes to input handling.
            return message >= WM_APP ? handleAppMessage(message, wParam, lParam)
                                     : handleInputMessage(message, wParam, lParam);
    }
}

// The private messages other threads post.
intptr_t MainWindow::handleAppMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_APP_PLAYBACK_ENDED:
            handlePlaybackEnded(wParam, static_cast<uint64_t>(lParam));
            return 0;
        case WM_APP_PLAYLIST_CHANGED:
            onPlaylistChanged();
            return 0;
        case WM_APP_SUBTITLE_TRACKS_CHANGED:
            // Discovery and the track menu are rebuilt here, never inside the frame draw.
            syncEmbeddedSubtitleTracks();
            repaint();
            return 0;
        case WM_APP_MOTION_ENGINE_STATUS:
            // Status 1 and 2 choose the 5 s or the 3 s toast; any other value only repaints.
            if (wParam == 1) {
                showToast(std::wstring(localizedText(345)) + L" (120Hz VFI)", 5.0, true);
            } else if (wParam == 2) {
                showToast(L"VelvoMotion AI (120Hz Active)", 3.0, true);
            }
            repaint();
            return 0;
        case WM_APP_UPDATE_AVAILABLE:
            announceUpdate();
            return 0;
        case WM_APP_SEEK_PREVIEW_READY:
            if (!(backendHasMedia() && backendIsPlaying()))
                repaint();
            return 0;
        default:
            return 0;
    }
}

intptr_t MainWindow::handleTimer(uint32_t id) {
    switch (id) {
        case IDT_TOAST:
            m_window->killTimer(IDT_TOAST);
            m_toastText.clear();
            repaint();
            return 0;
        case IDT_AUTO_HIDE:
            onAutoHideTimer();
            return 0;
        case IDT_SEEK_HOVER:
            onSeekHoverTimer();
            return 0;
        case IDT_DEFERRED_RESIZE: {
            m_window->killTimer(IDT_DEFERRED_RESIZE);
            // The timer is killed first and re-armed only when rearmMs is set. A rebuild also
            // raises m_interfaceChanges before drawing.
            const auto step = m_deferredResize.timerFired(monotonicSeconds());
            if (step.rearmMs)
                m_window->setTimer(IDT_DEFERRED_RESIZE, step.rearmMs);
            if (step.rebuild) {
                createRenderTargets();
                ++m_interfaceChanges;
                renderFrame();
            }
            return 0;
        }
        case IDT_CARET_BLINK:
            // While text input is active each tick repaints for the caret; otherwise
            // updateCaretTimer takes over the timer.
            if (isTextInputActive())
                repaint();
            else
                updateCaretTimer();
            return 0;
        case IDT_UPDATE_CHECK:
            onUpdateCheckTimer();
            return 0;
        case IDT_UPDATE_PROGRESS:
            // The timer ticks only while a download runs. The last tick still repaints, so the
            // final state is drawn.
            if (!m_updateStatus ||
                m_updateStatus->downloadState() != ui::UpdateDownloadState::Downloading)
                m_window->killTimer(id);
            repaint();
            return 0;
        case IDT_TUNING_ANIMATION:
            // The animation timer stops once the engine is idle, with one last repaint.
            if (!motionEngineBusy()) {
                m_window->killTimer(id);
                m_tuningTimerActive = false;
            }
            repaint();
            return 0;
        default:
            return 0;
    }
}

intptr_t MainWindow::handleCopyData(const CopyDataRecord* record) {
    if (!record)
        return 0;
    // A record that does not decode is answered 0. A decoded one is answered 1 even when openMedia
    // fails.
    const auto path = decodeHandOverPayload(record->tag, record->data, record->byteCount);
    if (!path)
        return 0;
    // A start without a path asks only to bring the window forward.
    m_window->restoreAndRaise();
    if (path->empty())
        return 1;
    openMedia(*path, false);  // a missing path gets the open-failure toast
    return 1;
}

intptr_t MainWindow::handleContextMenu(intptr_t lParam) {
    int screenX = loShort(lParam), screenY = hiShort(lParam);
    int clientX, clientY;
    const int width = m_window->clientWidth(), height = m_window->clientHeight();
    // The position (-1, -1) opens the menu at the client centre, converted to screen coordinates;
    // a mouse position outside the client area shows no menu.
    if (screenX == -1 && screenY == -1) {
        clientX = width / 2;
        clientY = height / 2;
        screenX = clientX;
        screenY = clientY;
        m_window->clientToScreen(screenX, screenY);
    } else {
        clientX = screenX;
        clientY = screenY;
        m_window->screenToClient(clientX, clientY);
        if (clientX < 0 || clientY < 0 || clientX >= width || clientY >= height)
            return 0;
    }
    // A visible modal and the playlist card keep the menu away.
    if (modalVisible())
        return 0;
    // Client pixels become DIPs for the panel test, and a scale of 0 or less counts as 1. Example:
    // 300 px at scale 1.5 is 200 DIPs.
    const float scale = m_dpiScale > 0 ? m_dpiScale : 1.0f;
    if (pointInPlaylistPanel(static_cast<float>(clientX) / scale,
                             static_cast<float>(clientY) / scale))
        return 0;
    showContextMenu(screenX, screenY);
    return 0;
}
