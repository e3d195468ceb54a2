// Pointer input of the main window: mouse, wheel and typed-text routing,
// the controls' visibility and auto-hide, the heads-up hit handling and the
// control-bar buttons with the two panel toggles.

#include <algorithm>
#include <cmath>

#include "app/control_button.h"
#include "app/fine_tune.h"
#include "app/hud_hit_test.h"
#include "app/key_shortcuts.h"
#include "app/main_window.h"
#include "app/pointer_input.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/version.h"
#include "platform/desktop.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "playlist/playlist_panel_view.h"
#include "ui/hud_drawing.h"
#include "ui/option_popup.h"
#include "ui/toast.h"

using namespace platform;

bool MainWindow::playingNow() const {
    return backendHasMedia() && backendIsPlaying();
}

void MainWindow::repaintUnlessPlaying() {
    // While video plays the frame loop redraws every refresh anyway.
    if (!playingNow())
        repaint();
}

// --- text input (the playlist card's field; main_window_playlist.cpp routes it)

void MainWindow::updateCaretTimer() {
    if (!m_window || !m_window->exists())
        return;
    m_window->setTextInputEnabled(isTextInputActive());
    if (isTextInputActive()) {
        if (!m_caretTimerActive) {
            m_window->setTimer(IDT_CARET_BLINK, caretBlinkPeriodMs(platform::caretBlinkTimeMs()));
            m_caretTimerActive = true;
        }
    } else if (m_caretTimerActive) {
        m_window->killTimer(IDT_CARET_BLINK);
        m_caretTimerActive = false;
    }
}

// --- visibility

hud::ControlsState MainWindow::controlsHitState() const {
    hud::ControlsState s;
    s.dialogOpen = dialogOpen;
    s.seekDragging = m_seekDragging;
    s.volumeDragging = m_volumeDragging;
    s.draggedSlider = m_draggedSlider;
    s.bar = m_controlBarRect;
    s.optionPopupOpen = optionPopupOpen();
    s.optionPopupPointerEntered = m_optionPopupPointerEntered;
    s.optionPopupRect = m_optionPopupRect;
    s.fineTuneVisible = m_fineTuneVisible;
    s.fineTunePanelRect = m_fineTunePanelRect;
    s.panelPointerEntered = panelPointerEntered;
    s.playlistPanelVisible = playlistPanelVisible();
    s.panelTextInput = isTextInputActive();
    s.playlistPanelRect = playlistPanelVisible() ? m_playlistPanel->panelRect : RectF{};
    return s;
}

bool MainWindow::isPointerOverControls(float x, float y) const {
    return hud::pointerOverControls(controlsHitState(), x, y);
}

void MainWindow::showControlsNow() {
    m_controlsVisible = true;
    m_controlsTargetOpacity = 1.0f;
    if (std::fabs(m_controlsOpacity - 1.0f) > 0.001f)
        m_fadeActive = true;
}

void MainWindow::setControlsVisible(bool visible, bool fade) {
    if (!visible) {
        if (dialogOpen || playlistHoldsControls())
            return;
        closeOptionPopup();
        m_fineTuneVisible = false;
        closePlaylistPanel();
        m_seekHovering = m_seekPreviewShown = false;
        if (m_window)
            m_window->killTimer(IDT_SEEK_HOVER);
        setHoveredButton(-1);  // a hidden bar has no hovered button, nor its tooltip
    }
    m_controlsVisible = visible;
    m_controlsTargetOpacity = visible ? 1.0f : 0.0f;
    if (!fade)
        m_controlsOpacity = m_controlsTargetOpacity;
    if (std::fabs(m_controlsOpacity - m_controlsTargetOpacity) > 0.001f)
        m_fadeActive = true;
    repaint();
}

void MainWindow::showCursorAndRestartAutoHide() {
    showCursorIfHidden();
    if (!m_window || !m_window->exists())
        return;
    m_window->killTimer(IDT_AUTO_HIDE);
    if (!m_inMenuLoop && playingNow())
        m_window->setTimer(IDT_AUTO_HIDE, 1800);
}

void MainWindow::onAutoHideTimer() {
    m_window->killTimer(IDT_AUTO_HIDE);
    float x = m_lastMouseX, y = m_lastMouseY;
    bool inside = false;
    int px = 0, py = 0;
    if (m_window->isForeground() && m_window->cursorClientPos(px, py)) {
        const float scale = m_dpiScale > 0 ? m_dpiScale : 1.0f;
        x = static_cast<float>(px) / scale;
        y = static_cast<float>(py) / scale;
        inside = x >= 0 && y >= 0 && x <= m_window->clientWidth() / scale &&
                 y <= m_window->clientHeight() / scale;
    }
    if (!m_inMenuLoop && backendHasMedia() && inside && !m_seekDragging &&
        !isPointerOverControls(x, y)) {
        if (backendIsPlaying() && !m_cursorHidden) {
            m_cursorHidden = true;
            m_window->setCursorShape(CursorShape::Hidden);
        }
        setControlsVisible(false, true);
    } else {
        showCursorIfHidden();
    }
}

void MainWindow::onSeekHoverTimer() {
    m_window->killTimer(IDT_SEEK_HOVER);
    if (m_seekHovering && !m_seekDragging) {
        m_seekPreviewShown = true;
        repaintUnlessPlaying();
    }
}

void MainWindow::onMouseLeave() {
    m_mouseTracking = false;
    showCursorIfHidden();
    m_panning = false;
    setHoveredButton(-1);
    if (backendHasMedia() && !m_seekDragging && !m_volumeDragging && m_draggedSlider < 0)
        setControlsVisible(false, true);
    if (m_idleOpenHovered || m_idleOpenPressed) {
        m_idleOpenHovered = m_idleOpenPressed = false;
        repaint();
    }
}

// --- fine-tune sliders

void MainWindow::endFineTuneDrag() {
    if (m_draggedSlider < 0)
        return;
    // The value followed the pointer live; the store and the profile file
    // are written once, here.
    commitFineTuneValue(Settings::instance(), m_draggedSlider);
    m_draggedSlider = -1;
}

// --- heads-up pointer handling

bool MainWindow::hudMouseMove(float x, float y, bool pointerMoved) {
    if (pointerMoved)
        showCursorAndRestartAutoHide();
    const bool media = backendHasMedia();
    if (m_seekDragging) {
        m_seekDragFraction = m_seekHoverFraction = hud::seekFraction(x, m_seekBarRect);
        m_seekHoverX = hud::seekMarkerX(m_seekDragFraction, m_seekBarRect);
        refreshSubtitleNow();
        repaintUnlessPlaying();
        return true;
    }
    if (m_volumeDragging) {
        Settings::instance().setVolume(hud::volumeAt(x, m_volumeSliderRect));
        repaintUnlessPlaying();
        return true;
    }
    if (m_draggedSlider >= 0 && m_draggedSlider < 5) {
        applyFineTuneValue(Settings::instance(), m_draggedSlider,
                           hud::sliderValueAt(x, m_sliderRects[m_draggedSlider]));
        repaintUnlessPlaying();
        return true;
    }

    if (playlistMouseMove(x, y))
        return true;
    if (optionPopupOpen()) {
        if (hud::entersPopup(m_optionPopupRect, x, y))
            m_optionPopupPointerEntered = true;
        else if (m_optionPopupPointerEntered &&
                 hud::leftPopup(m_optionPopupRect, m_controlBarRect, x, y))
            closeOptionPopup();
        if (optionPopupOpen() && m_optionPopup) {
            const int hovered = m_optionPopup->itemAt(x, y);
            if (hovered != m_hoveredOptionItem) {
                m_hoveredOptionItem = hovered;
                repaintUnlessPlaying();
            }
        }
    }
    if (media) {
        setControlsVisible(isPointerOverControls(x, y), true);
    } else {
        m_controlsVisible = true;
        m_controlsOpacity = m_controlsTargetOpacity = 1.0f;
        repaint();
    }
    if (m_controlsVisible) {
        if (media && hud::onSeekBar(m_seekBarRect, x, y)) {
            const bool wasHovering = m_seekHovering;
            m_seekHovering = true;
            m_seekHoverFraction = hud::seekFraction(x, m_seekBarRect);
            m_seekHoverX = hud::seekMarkerX(m_seekHoverFraction, m_seekBarRect);
            if (!wasHovering && !m_seekPreviewShown)
                m_window->setTimer(IDT_SEEK_HOVER, 40);
            repaintUnlessPlaying();
        } else if (m_seekHovering) {
            m_seekHovering = m_seekPreviewShown = false;
            m_window->killTimer(IDT_SEEK_HOVER);
            repaintUnlessPlaying();
        }
    }
    if (!m_controlsVisible)
        return false;
    return isPointerOverControls(x, y) ||
           (optionPopupOpen() && ui::pointInRect(x, y, m_optionPopupRect)) ||
           (m_fineTuneVisible && ui::pointInRect(x, y, m_fineTunePanelRect)) ||
           pointInPlaylistPanel(x, y);
}

bool MainWindow::hudMouseDown(float x, float y) {
    Settings& settings = Settings::instance();
    if (playlistMouseDown(x, y))
        return true;
    if (optionPopupOpen()) {
        // A click inside the popup is taken even when no entry is hit.
        if (ui::pointInRect(x, y, m_optionPopupRect)) {
            if (m_optionPopup)
                m_optionPopup->click(x, y);
            return true;
        }
        if (!ui::pointInRect(x, y, m_controlBarRect))
            closeOptionPopup();
    }
    if (m_fineTuneVisible) {
        if (ui::pointInRect(x, y, m_fineTunePanelRect)) {
            if (ui::pointInRect(x, y, m_upscalingSwitchRect)) {
                settings.clarityPreset = ClarityPreset::Custom;
                settings.clarityEnabled = !settings.clarityEnabled;
                settings.customMetalFXEnabled = settings.clarityEnabled;
                writeSettingDword(setting_names::kCustomMetalFXEnabled,
                                  settings.customMetalFXEnabled ? 1 : 0);
                settings.captureProfile();
                settings.notifyListeners();
                repaint();
                return true;
            }
            if (ui::pointInRect(x, y, m_perVideoSwitchRect)) {
                const bool wasOn = settings.perMediaProfileEnabled;
                settings.setPerMediaProfileEnabled(!wasOn);
                updateMenuChecks();
                showToast(localizedText(wasOn ? 350 : 349), 2.0, false);
                repaint();
                return true;
            }
            for (int i = 0; i < 5; ++i) {
                if (hud::onFineTuneSlider(m_sliderRects[i], x, y)) {
                    m_draggedSlider = i;
                    hudMouseMove(x, y, true);  // the value jumps to the pointer
                    return true;
                }
            }
            return true;
        }
        if (!ui::pointInRect(x, y, m_controlBarRect)) {
            m_fineTuneVisible = false;
            repaint();
        }
    }
    if (!m_controlsVisible || !ui::pointInRect(x, y, m_controlBarRect))
        return false;
    if (backendHasMedia() && hud::onSeekBar(m_seekBarRect, x, y)) {
        m_window->killTimer(IDT_SEEK_HOVER);
        m_seekHovering = m_seekPreviewShown = true;  // the thumbnail shows at once
        m_seekDragging = true;
        hudMouseMove(x, y, true);
        return true;
    }
    if (hud::onVolumeSlider(m_volumeSliderRect, x, y)) {
        m_volumeDragging = true;
        hudMouseMove(x, y, true);
        return true;
    }
    for (int i = 0; i < kControlButtonCount; ++i) {
        if (ui::pointInRect(x, y, m_buttonRects[i])) {
            m_pressedButton = i;
            break;
        }
    }
    return true;
}

bool MainWindow::hudMouseUp(float x, float y) {
    if (playlistMouseUp(x, y))
        return true;
    if (m_seekDragging) {
        m_seekDragging = false;
        if (hud::onSeekBar(m_seekBarRect, x, y)) {
            m_seekHovering = true;
        } else {
            m_seekHovering = m_seekPreviewShown = false;
        }
        if (backendHasMedia() && m_backend && m_backend->duration() > 0) {
            m_backend->seek(m_backend->duration() * m_seekDragFraction, true);
            refreshSubtitleNow();
        }
        repaint();
        return true;
    }
    if (m_volumeDragging) {
        m_volumeDragging = false;
        return true;
    }
    if (m_draggedSlider >= 0) {
        endFineTuneDrag();
        return true;
    }
    if (m_pressedButton == -1)
        return false;
    const int pressed = m_pressedButton;
    m_pressedButton = -1;
    if (ui::pointInRect(x, y, m_buttonRects[pressed]))
        handleControlButton(pressed);
    return true;
}

// --- window pointer routing

void MainWindow::updateButtonHover(float x, float y) {
    // A drag keeps the button it started over; a modal or a card in front hides the bar's.
    if (m_seekDragging || m_volumeDragging || m_draggedSlider >= 0)
        return;
    int hovered = -1;
    const bool covered = modalVisible() || pointInPlaylistPanel(x, y) ||
                         (optionPopupOpen() && ui::pointInRect(x, y, m_optionPopupRect));
    for (int i = 0; i < kControlButtonCount && !covered; ++i) {
        if (ui::pointInRect(x, y, m_buttonRects[i])) {
            hovered = i;
            break;
        }
    }
    setHoveredButton(hovered);
}

void MainWindow::setHoveredButton(int button) {
    if (button == m_hoveredButton)
        return;
    m_hoveredButton = button;
    repaintUnlessPlaying();
}

void MainWindow::onMouseMove(float x, float y) {
    const bool moved = std::fabs(x - m_lastMouseX) >= 0.5f || std::fabs(y - m_lastMouseY) >= 0.5f;
    m_lastMouseX = x;
    m_lastMouseY = y;
    // The window layer reports leaving on its own; no request is needed.
    m_mouseTracking = true;
    updateButtonHover(x, y);
    if (modalMouseMove(x, y))
        return;
    if (m_panning && m_presenter && m_presenter->zoom() > 1.01f) {
        const float width = m_d2dContext ? m_d2dContext->widthDips() : 1280.0f;
        const float height = m_d2dContext ? m_d2dContext->heightDips() : 720.0f;
        const float zoom = m_presenter->zoom();
        m_presenter->addPan((x - m_panLast[0]) / std::max(width, 1.0f) / zoom,
                            (y - m_panLast[1]) / std::max(height, 1.0f) / zoom);
        m_panLast[0] = x;
        m_panLast[1] = y;
        repaint();
        return;
    }
    if (hudMouseMove(x, y, moved)) {
        if (!backendHasMedia() && m_idleOpenHovered) {
            m_idleOpenHovered = false;
            repaint();
        }
        return;
    }
    if (backendHasMedia())
        return;
    const bool hovered = ui::pointInRect(x, y, m_idleOpenButtonRect);
    if (hovered != m_idleOpenHovered) {
        m_idleOpenHovered = hovered;
        repaint();
    }
}

void MainWindow::onLeftButtonDown(float x, float y) {
    if (modalMouseDown(x, y))
        return;
    updateCaretTimer();
    if (hudMouseDown(x, y))
        return;
    if (backendHasMedia()) {
        if (m_presenter && m_presenter->zoom() > 1.01f) {
            m_panning = true;
            m_panLast[0] = x;
            m_panLast[1] = y;
        }
        return;
    }
    if (ui::pointInRect(x, y, m_idleOpenButtonRect)) {
        m_idleOpenPressed = true;
        repaint();
    }
}

void MainWindow::onLeftButtonUp(float x, float y) {
    if (modalVisible())
        return;
    if (hudMouseUp(x, y))
        return;
    if (m_panning) {
        m_panning = false;
        return;
    }
    if (backendHasMedia())
        return;
    const bool clicked = m_idleOpenPressed && ui::pointInRect(x, y, m_idleOpenButtonRect);
    m_idleOpenPressed = false;
    repaint();
    if (clicked)
        showOpenDialog(m_window->shiftHeld());
}

void MainWindow::onLeftButtonDoubleClick(float x, float y) {
    // The first press already reached the modal; the second must not run it again.
    if (modalVisible())
        return;
    if (playlistDoubleClick(x, y))
        return;
    const bool overPopup = optionPopupOpen() && ui::pointInRect(x, y, m_optionPopupRect);
    const bool overFineTune = m_fineTuneVisible && ui::pointInRect(x, y, m_fineTunePanelRect);
    if (overPopup || overFineTune || (m_controlsVisible && isPointerOverControls(x, y)) ||
        !backendHasMedia()) {
        onLeftButtonDown(x, y);
        return;
    }
    m_panning = false;
    if (m_presenter && m_presenter->zoom() > 1.02f) {
        m_presenter->resetView();
        showToast(localizedText(313), 1.0, false);
        repaint();
    } else {
        toggleFullScreen();
    }
}

void MainWindow::onMouseWheel(int delta) {
    if (modalVisible())
        return;
    if (playlistWheel(delta))
        return;
    if (m_controlsVisible && ui::pointInRect(m_lastMouseX, m_lastMouseY, m_controlBarRect))
        return;
    if (m_ctrlHeld) {
        if (!backendHasMedia() || !m_presenter)
            return;
        m_presenter->setZoom(wheelZoomTarget(m_presenter->zoom(), delta));
        showToast(
            formatLocalized(312, static_cast<int>(roundHalfAway(m_presenter->zoom() * 100.0))),
            0.85, false);
        repaint();
        return;
    }
    Settings& settings = Settings::instance();
    settings.setVolume(wheelVolumeTarget(settings.volume, delta));
    m_toastText = volumeToastText(settings.volume, settings.volumeBoost);
    m_toastWithIcon = false;
    m_toastExpiry = monotonicSeconds() + 0.85;
    if (m_window)
        m_window->setTimer(IDT_TOAST, 900);
    repaint();
}

void MainWindow::onMouseHorizontalWheel(int delta) {
    if (modalVisible() || !backendHasMedia() || !m_backend)
        return;
    const int seconds = m_horizontalWheel.add(delta);
    if (seconds == 0)
        return;
    m_backend->step(seconds, false);
    refreshSubtitleNow();
    repaint();
}

// --- option popup

void MainWindow::closeOptionPopup() {
    // The model's close callback resets the pointer state and repaints.
    if (m_optionPopup)
        m_optionPopup->close();
}

// --- control-bar buttons

void MainWindow::folderStepOpened(int toastId) {
    if (!m_backend)
        return;
    folderFileOpened();
    showToast(formatLocalized(toastId, m_backend->fileName().c_str()), 1.4, false);
}

void MainWindow::folderFileOpened() {
    pointSeekPreviewAt(m_backend->currentPath());
    rebuildSubtitleTracks(m_backend->currentPath());
    if (m_window)
        m_window->setTitle(mediaWindowTitle(m_backend->fileName()));
}

void MainWindow::restartMedia() {
    m_backend->seek(0, true);
    refreshSubtitleNow();
}

void MainWindow::handleControlButton(int button) {
    Settings& settings = Settings::instance();
    const bool media = backendHasMedia() && m_backend;
    // The play queue comes with its subsystem; until then it is always empty.
    switch (static_cast<ControlButton>(button)) {
        case ControlButton::Previous:
        case ControlButton::Next: {
            const bool next = button == static_cast<int>(ControlButton::Next);
            if (playQueueStep(next))
                break;
            if (!media) {
                showOpenDialog(false);
                break;
            }
            const bool opened =
                next ? m_backend->openNextInFolder() : m_backend->openPreviousInFolder();
            if (opened)
                folderStepOpened(next ? 286 : 291);
            else
                restartMedia();
            break;
        }
        case ControlButton::Back:
        case ControlButton::Forward: {
            if (!media)
                break;
            const double delta = button == static_cast<int>(ControlButton::Back) ? -5.0 : 5.0;
            m_backend->step(delta, false);
            refreshSubtitleNow();
            showToast(seekToastText(delta, m_backend->timePos()), 0.85, false);
            break;
        }
        case ControlButton::PlayPause:
            if (!media) {
                showOpenDialog(false);
                break;
            }
            if (m_backend->isPlaying())
                m_backend->pause();
            else
                m_backend->play();
            if (m_backend->isPlaying())
                showCursorAndRestartAutoHide();
            else
                showCursorIfHidden();
            break;
        case ControlButton::Mute: {
            settings.isMuted = !settings.isMuted;
            settings.queueVolumeSave();
            settings.notifyListeners();
            if (settings.isMuted) {
                showToast(localizedText(251), 1.4, false);
            } else {
                const long percent = roundHalfAway(settings.volumeBoost * settings.volume * 100.0);
                showToast(
                    std::wstring(localizedText(271)) + L" (" + std::to_wstring(percent) + L"%)",
                    1.4, false);
            }
            break;
        }
        case ControlButton::VolumeBoost: {
            settings.volumeBoost = settings.volumeBoost % 3 + 1;
            writeSettingDword(setting_names::kVolumeBoost,
                              static_cast<uint32_t>(settings.volumeBoost));
            settings.notifyListeners();
            const int labelId = settings.volumeBoost == 1   ? 316
                                : settings.volumeBoost == 2 ? 314
                                                            : 315;
            const long percent = roundHalfAway(settings.volumeBoost * settings.volume * 100.0);
            showToast(formatLocalized(273, std::wstring(localizedText(labelId)).c_str()) + L" (" +
                          std::to_wstring(percent) + L"%)",
                      1.4, false);
            break;
        }
        case ControlButton::Repeat: {
            settings.repeatMode =
                static_cast<RepeatMode>((static_cast<int>(settings.repeatMode) + 1) % 3);
            settings.notifyListeners();
            const int labelId = settings.repeatMode == RepeatMode::Off   ? 212
                                : settings.repeatMode == RepeatMode::One ? 213
                                                                         : 211;
            showToast(formatLocalized(293, std::wstring(localizedText(labelId)).c_str()), 1.4,
                      false);
            break;
        }
        case ControlButton::Speed:
            openOptionPopup(OptionPopupCategory::PlaybackSpeed, button);
            break;
        case ControlButton::Subtitles:
            openOptionPopup(OptionPopupCategory::Subtitles, button);
            break;
        case ControlButton::SmoothMotion:
            openOptionPopup(OptionPopupCategory::SmoothMotion, button);
            break;
        case ControlButton::PictureClarity:
            openOptionPopup(OptionPopupCategory::PictureClarity, button);
            break;
        case ControlButton::ColorBoost:
            openOptionPopup(OptionPopupCategory::ColorBoost, button);
            break;
        case ControlButton::FineTune:
            toggleFineTunePanel();
            break;
        case ControlButton::AddToPlaylist:
            addCurrentVideoToPlaylist();
            break;
        case ControlButton::Playlist:
            togglePlaylistPanel();
            break;
        case ControlButton::Compare:
            if (m_presenter) {
                m_presenter->setCompareMode(!m_presenter->compareMode());
                updateMenuChecks();
                showToast(onOffToastText(59, m_presenter->compareMode()), 1.4, false);
            }
            break;
        case ControlButton::PlaybackInfo:
            settings.setShowPlaybackInfo(!settings.showPlaybackInfo);
            showToast(onOffToastText(81, settings.showPlaybackInfo), 1.4, false);
            break;
        case ControlButton::Screenshot:
            saveScreenshot();
            break;
        case ControlButton::WebBrowser:
            break;
        case ControlButton::FullScreen:
            toggleFullScreen();
            break;
    }
    repaint();
}

void MainWindow::toggleFineTunePanel() {
    if (m_fineTuneVisible) {
        m_fineTuneVisible = false;
    } else {
        closeOptionPopup();
        closePlaylistPanel();
        m_fineTuneVisible = true;
        showControlsNow();
    }
    repaint();
}
