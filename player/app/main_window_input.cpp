// Pointer input of the main window: mouse, wheel and typed-text routing,
// the controls' visibility and auto-hide, the heads-up hit handling, folder
// steps and the fine-tune panel's toggle.

#include <algorithm>
#include <cmath>
#include <utility>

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

// --- the input messages, from handleMessage

intptr_t MainWindow::handleInputMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: {
            m_ctrlHeld = (wParam & MK_CONTROL) != 0;
            m_shiftHeld = (wParam & MK_SHIFT) != 0;
            // The scale falls back to 1 when unset, so coordinates are never divided by zero; all
            // handlers below work in device-independent units, e.g. pixel 300 at scale 1.5 becomes
            // 200.
            const float scale = m_dpiScale > 0 ? m_dpiScale : 1.0f;
            const float x = static_cast<float>(loShort(lParam)) / scale;
            const float y = static_cast<float>(hiShort(lParam)) / scale;
            if (message == WM_MOUSEMOVE)
                onMouseMove(x, y);
            else if (message == WM_LBUTTONDOWN)
                onLeftButtonDown(x, y);
            else if (message == WM_LBUTTONUP)
                onLeftButtonUp(x, y);
            else
                onLeftButtonDoubleClick(x, y);
            return 0;
        }
        // The rotation amount is the high word of wParam read as a signed 16-bit value, so turning
        // the wheel the other way gives a negative delta.
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            m_ctrlHeld = (wParam & MK_CONTROL) != 0;
            m_shiftHeld = (wParam & MK_SHIFT) != 0;
            if (message == WM_MOUSEWHEEL)
                onMouseWheel(static_cast<int16_t>(hiWord(wParam)));
            else
                onMouseHorizontalWheel(static_cast<int16_t>(hiWord(wParam)));
            return 0;
        // The modifier flags are refreshed from lParam before dispatch, so the shortcut lookup
        // sees the Ctrl and Shift state of this very key.
        case WM_KEYDOWN:
            noteKeyModifiers(lParam);
            handleKeyDown(static_cast<uint32_t>(wParam), lParam, false);
            return 0;
        // A key release only updates the held modifiers; no command runs on release.
        case WM_KEYUP:
            noteKeyModifiers(lParam);
            return 0;
        case WM_KILLFOCUS:
            // Modifiers released elsewhere are not held here.
            m_ctrlHeld = m_shiftHeld = false;
            return 0;
        case WM_CHAR:
            onChar(static_cast<uint32_t>(wParam));
            return 0;
        // lParam carries a pointer to the composition and result text; a null pointer is skipped.
        case WM_IME_COMPOSITION:
            if (const auto* ime = reinterpret_cast<const ImeText*>(lParam))
                onImeComposition(ime->composition, ime->result);
            return 0;
        // Ending a composition matters only while the playlist card's text field takes input.
        case WM_IME_ENDCOMPOSITION:
            if (isTextInputActive())
                onImeEndComposition();
            return 0;
        case WM_MOUSELEAVE:
            onMouseLeave();
            return 0;
        // Keys passed on from this branch reach handleKeyDown with altHeld true, so they are
        // matched against the Alt shortcuts.
        case WM_SYSKEYDOWN:
            noteKeyModifiers(lParam);
            // Alt+F4 asks to close, as the system's own handling of the key does;
            // Tab, Alt itself and Space stay with the system, as do Ctrl and Shift.
            if (wParam == 0x73)
                MessageDispatcher::instance().post(WM_CLOSE);
            else if (!isModifierKey(static_cast<uint32_t>(wParam)) && wParam != 0x09 &&
                     wParam != 0x12 && wParam != 0x20)
                handleKeyDown(static_cast<uint32_t>(wParam), lParam, true);
            return 0;
        default:
            return 0;
    }
}

// --- text input (the playlist card's field; main_window_playlist.cpp routes it)

void MainWindow::updateCaretTimer() {
    // With no live window there is nothing to enable or time, so the call does nothing.
    if (!m_window || !m_window->exists())
        return;
    m_window->setTextInputEnabled(isTextInputActive());
    if (isTextInputActive()) {
        // The flag keeps the blink timer from being re-armed on every call, and lets the else
        // branch kill it only once.
        if (!m_caretTimerActive) {
            // The blink period is derived from the system's caret blink time.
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
    // Everything hud::pointerOverControls needs is copied into one snapshot, so the hit test
    // depends only on these values.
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
    // The playlist panel is read only while it is visible; otherwise an empty rectangle is passed.
    s.playlistPanelRect = playlistPanelVisible() ? m_playlistPanel->panelRect : RectF{};
    return s;
}

bool MainWindow::isPointerOverControls(float x, float y) const {
    return hud::pointerOverControls(controlsHitState(), x, y);
}

// Unlike setControlsVisible, this neither repaints nor closes anything; a fade starts only when
// the opacity is not already within 0.001 of full.
void MainWindow::showControlsNow() {
    m_controlsVisible = true;
    m_controlsTargetOpacity = 1.0f;
    if (std::fabs(m_controlsOpacity - 1.0f) > 0.001f)
        m_fadeActive = true;
}

void MainWindow::setControlsVisible(bool visible, bool fade) {
    if (!visible) {
        // Hiding is refused while a dialog is open or the playlist holds the controls, and the bar
        // then stays as it is.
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
    // Without a fade the opacity jumps to the target, so the two are equal and the check below
    // starts no fade.
    if (!fade)
        m_controlsOpacity = m_controlsTargetOpacity;
    if (std::fabs(m_controlsOpacity - m_controlsTargetOpacity) > 0.001f)
        m_fadeActive = true;
    repaint();
}

// The cursor is shown even when the window is gone; the auto-hide timer is re-armed for 1800 ms
// only while media plays outside a menu loop, so a paused player keeps its controls up.
void MainWindow::showCursorAndRestartAutoHide() {
    showCursorIfHidden();
    if (!m_window || !m_window->exists())
        return;
    m_window->killTimer(IDT_AUTO_HIDE);
    if (!m_inMenuLoop && playingNow())
        m_window->setTimer(IDT_AUTO_HIDE, 1800);
}

// The timer is one-shot: it is killed first and re-armed only by later pointer movement.
void MainWindow::onAutoHideTimer() {
    m_window->killTimer(IDT_AUTO_HIDE);
    float x = m_lastMouseX, y = m_lastMouseY;
    bool inside = false;
    int px = 0, py = 0;
    // The live cursor position is read only when the window is in the foreground; otherwise inside
    // stays false, nothing is hidden and the cursor is shown.
    if (m_window->isForeground() && m_window->cursorClientPos(px, py)) {
        const float scale = m_dpiScale > 0 ? m_dpiScale : 1.0f;
        x = static_cast<float>(px) / scale;
        y = static_cast<float>(py) / scale;
        // The test includes the edges and is done in device-independent units, e.g. a client width
        // of 1920 pixels at scale 1.5 allows x up to 1280.
        inside = x >= 0 && y >= 0 && x <= m_window->clientWidth() / scale &&
                 y <= m_window->clientHeight() / scale;
    }
    if (!m_inMenuLoop && backendHasMedia() && inside && !m_seekDragging &&
        !isPointerOverControls(x, y)) {
        // The cursor is hidden only during playback; when paused the bar may fade while the cursor
        // stays visible.
        if (backendIsPlaying() && !m_cursorHidden) {
            m_cursorHidden = true;
            m_window->setCursorShape(CursorShape::Hidden);
        }
        setControlsVisible(false, true);
    } else {
        showCursorIfHidden();
    }
}

// This one-shot timer is armed for 40 ms when the pointer first reaches the seek bar; the preview
// appears only if the pointer still hovers and no drag has begun.
void MainWindow::onSeekHoverTimer() {
    m_window->killTimer(IDT_SEEK_HOVER);
    if (m_seekHovering && !m_seekDragging) {
        m_seekPreviewShown = true;
        repaintUnlessPlaying();
    }
}

void MainWindow::onMouseLeave() {
    // Panning ends too, so a button released outside the window cannot leave the view stuck in a
    // pan.
    m_mouseTracking = false;
    showCursorIfHidden();
    m_panning = false;
    setHoveredButton(-1);
    // The controls stay up while a seek, volume or fine-tune drag is in progress.
    if (backendHasMedia() && !m_seekDragging && !m_volumeDragging && m_draggedSlider < 0)
        setControlsVisible(false, true);
    // The idle open button loses its hover and press state, with a repaint only when one of them
    // was set.
    if (m_idleOpenHovered || m_idleOpenPressed) {
        m_idleOpenHovered = m_idleOpenPressed = false;
        repaint();
    }
}

// --- fine-tune sliders

void MainWindow::endFineTuneDrag() {
    // A negative index means no slider is being dragged, so there is nothing to commit.
    if (m_draggedSlider < 0)
        return;
    // The value followed the pointer live; the store and the profile file
    // are written once, here.
    commitFineTuneValue(Settings::instance(), m_draggedSlider);
    // Resetting to -1 stops hudMouseMove from applying further values from the pointer.
    m_draggedSlider = -1;
}

// --- heads-up pointer handling

bool MainWindow::hudMouseMove(float x, float y, bool pointerMoved) {
    // The order matters: an active seek, volume or fine-tune drag takes the move first and
    // returns, so nothing else reacts; then the playlist, the popup, bar visibility and seek hover
    // follow.
    if (pointerMoved)
        showCursorAndRestartAutoHide();
    const bool media = backendHasMedia();
    if (m_seekDragging) {
        // The drag and hover fractions move together so the preview follows the pointer; the
        // actual seek is done once on release in hudMouseUp.
        m_seekDragFraction = m_seekHoverFraction = hud::seekFraction(x, m_seekBarRect);
        m_seekHoverX = hud::seekMarkerX(m_seekDragFraction, m_seekBarRect);
        refreshSubtitleNow();
        repaintUnlessPlaying();
        return true;
    }
    if (m_volumeDragging) {
        // The volume is applied live through the settings on every move of the drag.
        Settings::instance().setVolume(hud::volumeAt(x, m_volumeSliderRect));
        repaintUnlessPlaying();
        return true;
    }
    // Only indices 0 to 4 match the five slider rectangles; values apply live and are committed on
    // release by endFineTuneDrag.
    if (m_draggedSlider >= 0 && m_draggedSlider < 5) {
        applyFineTuneValue(Settings::instance(), m_draggedSlider,
                           hud::sliderValueAt(x, m_sliderRects[m_draggedSlider]));
        repaintUnlessPlaying();
        return true;
    }

    // When the playlist claims the move, popup, visibility and seek hover state are left
    // untouched.
    if (playlistMouseMove(x, y))
        return true;
    if (optionPopupOpen()) {
        // The popup closes only after the pointer has once entered it and then left, so opening it
        // from the bar does not close it before the pointer reaches it.
        if (hud::entersPopup(m_optionPopupRect, x, y))
            m_optionPopupPointerEntered = true;
        else if (m_optionPopupPointerEntered &&
                 hud::leftPopup(m_optionPopupRect, m_controlBarRect, x, y))
            closeOptionPopup();
        // Checked again because the branch above may just have closed the popup.
        if (optionPopupOpen() && m_optionPopup) {
            const int hovered = m_optionPopup->itemAt(x, y);
            if (hovered != m_hoveredOptionItem) {
                m_hoveredOptionItem = hovered;
                repaintUnlessPlaying();
            }
        }
    }
    // With media the bar follows the pointer; without media it is pinned fully opaque and
    // repainted on every move.
    if (media) {
        setControlsVisible(isPointerOverControls(x, y), true);
    } else {
        m_controlsVisible = true;
        m_controlsOpacity = m_controlsTargetOpacity = 1.0f;
        repaint();
    }
    if (m_controlsVisible) {
        // Entering the seek bar arms the 40 ms hover timer only on the first entry and when no
        // preview is shown; leaving clears hover and preview and kills the timer.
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
    // A true result tells the caller the pointer is over the bar, popup, fine-tune panel or
    // playlist panel, so the move is not handled as video or idle-screen movement.
    if (!m_controlsVisible)
        return false;
    return isPointerOverControls(x, y) ||
           (optionPopupOpen() && ui::pointInRect(x, y, m_optionPopupRect)) ||
           (m_fineTuneVisible && ui::pointInRect(x, y, m_fineTunePanelRect)) ||
           pointInPlaylistPanel(x, y);
}

bool MainWindow::hudMouseDown(float x, float y) {
    Settings& settings = Settings::instance();
    // Presses are offered in order to the playlist, the option popup, the fine-tune panel and then
    // the control bar; a true result means the press was taken.
    if (playlistMouseDown(x, y))
        return true;
    if (optionPopupOpen()) {
        // A click inside the popup is taken even when no entry is hit.
        if (ui::pointInRect(x, y, m_optionPopupRect)) {
            if (m_optionPopup)
                m_optionPopup->click(x, y);
            return true;
        }
        // A press on the bar leaves the popup open so the bar's own handling below can act on it.
        if (!ui::pointInRect(x, y, m_controlBarRect))
            closeOptionPopup();
    }
    if (m_fineTuneVisible) {
        if (ui::pointInRect(x, y, m_fineTunePanelRect)) {
            // The upscaling switch flips clarity, forces the preset to Custom, mirrors the choice
            // into the custom setting, writes it, captures the profile and notifies listeners.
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
                togglePerMediaProfile(2.0);
                return true;
            }
            // A press on one of the five sliders starts a drag and moves its value to the pointer
            // at once.
            for (int i = 0; i < 5; ++i) {
                if (hud::onFineTuneSlider(m_sliderRects[i], x, y)) {
                    m_draggedSlider = i;
                    hudMouseMove(x, y, true);  // the value jumps to the pointer
                    return true;
                }
            }
            // A press anywhere else inside the panel is swallowed so it cannot reach the video.
            return true;
        }
        // A press on the bar keeps the fine-tune panel open; a press elsewhere closes it and falls
        // through.
        if (!ui::pointInRect(x, y, m_controlBarRect)) {
            m_fineTuneVisible = false;
            repaint();
        }
    }
    // Presses outside the bar, or with the bar hidden, go back to the caller as video or
    // idle-screen presses.
    if (!m_controlsVisible || !ui::pointInRect(x, y, m_controlBarRect))
        return false;
    // Pressing the seek bar kills the pending hover timer, shows the preview at once and starts
    // the drag at the pressed position.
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
    // A button press only records which button was pressed; its action runs on release in
    // hudMouseUp.
    for (int i = 0; i < kControlButtonCount; ++i) {
        if (ui::pointInRect(x, y, m_buttonRects[i])) {
            m_pressedButton = i;
            m_tooltipDismissal.pressed(i);
            repaintUnlessPlaying();  // its tooltip goes with the press
            break;
        }
    }
    // Any press inside the visible bar is taken, even one that hits nothing.
    return true;
}

bool MainWindow::hudMouseUp(float x, float y) {
    if (playlistMouseUp(x, y))
        return true;
    // Releasing a seek drag seeks once to duration times fraction, e.g. a 120 s file released at
    // fraction 0.25 seeks to 30 s; hover stays only when released over the bar.
    if (m_seekDragging) {
        m_seekDragging = false;
        if (hud::onSeekBar(m_seekBarRect, x, y)) {
            m_seekHovering = true;
        } else {
            m_seekHovering = m_seekPreviewShown = false;
        }
        // No seek is made when the duration is zero or negative.
        if (backendHasMedia() && m_backend && m_backend->duration() > 0) {
            m_backend->seek(m_backend->duration() * m_seekDragFraction, true);
            refreshSubtitleNow();
        }
        repaint();
        return true;
    }
    // The volume was already applied during the drag, so the release only ends it.
    if (m_volumeDragging) {
        m_volumeDragging = false;
        return true;
    }
    if (m_draggedSlider >= 0) {
        endFineTuneDrag();
        return true;
    }
    // With no pressed button the release is passed back so the caller can end panning or handle
    // the idle open button.
    if (m_pressedButton == -1)
        return false;
    const int pressed = m_pressedButton;
    m_pressedButton = -1;
    // The button fires only when released over the same button it was pressed on; the press is
    // cleared first.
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
    // While a modal, the playlist panel or the open popup covers the pointer, no bar button counts
    // as hovered.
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
    // The tooltip dismissal is told on every call, even when the hovered button is unchanged; a
    // repaint happens only on a change.
    m_tooltipDismissal.pointerOver(button);
    if (button == m_hoveredButton)
        return;
    m_hoveredButton = button;
    repaintUnlessPlaying();
}

void MainWindow::onMouseMove(float x, float y) {
    // Moves under 0.5 units on both axes do not count as movement, so jitter does not restart
    // auto-hide.
    const bool moved = std::fabs(x - m_lastMouseX) >= 0.5f || std::fabs(y - m_lastMouseY) >= 0.5f;
    m_lastMouseX = x;
    m_lastMouseY = y;
    // The window layer reports leaving on its own; no request is needed.
    m_mouseTracking = true;
    updateButtonHover(x, y);
    if (modalMouseMove(x, y))
        return;
    // Panning applies only above zoom 1.01; the delta is scaled by view size and zoom, e.g. 64
    // units across a 1280-wide view at zoom 2 pans by 0.025.
    if (m_panning && m_presenter && m_presenter->zoom() > 1.01f) {
        // When no drawing context exists, a 1280 by 720 view is assumed; the max guards against
        // dividing by zero.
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
        // When the interface takes the move on the idle screen, the idle open button loses its
        // hover.
        if (!backendHasMedia() && m_idleOpenHovered) {
            m_idleOpenHovered = false;
            repaint();
        }
        return;
    }
    // With media loaded, the idle open button does not exist, so nothing more reacts to the move.
    if (backendHasMedia())
        return;
    const bool hovered = ui::pointInRect(x, y, m_idleOpenButtonRect);
    if (hovered != m_idleOpenHovered) {
        m_idleOpenHovered = hovered;
        repaint();
    }
}

void MainWindow::onLeftButtonDown(float x, float y) {
    // The layer that took the press is recorded in m_lastPressTaker so a following double click
    // can be sent to the same place.
    if (modalMouseDown(x, y)) {
        m_lastPressTaker = PressTaker::Modal;
        return;
    }
    updateCaretTimer();
    if (hudMouseDown(x, y)) {
        m_lastPressTaker = PressTaker::Interface;
        return;
    }
    m_lastPressTaker = PressTaker::Video;
    if (backendHasMedia()) {
        // On video, a press starts panning only when zoomed past 1.01, and the press point becomes
        // the pan anchor.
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
    // While a modal is visible, releases are ignored; the modal handled the press itself.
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
    // The open dialog appears only when the button was both pressed and released over it, and the
    // window's Shift state is passed along.
    const bool clicked = m_idleOpenPressed && ui::pointInRect(x, y, m_idleOpenButtonRect);
    m_idleOpenPressed = false;
    repaint();
    if (clicked)
        showOpenDialog(m_window->shiftHeld());
}

void MainWindow::onLeftButtonDoubleClick(float x, float y) {
    // The second press goes where the first went, even when that press closed what it
    // hit (a picked popup entry or queue row, Next hiding the bar): after a modal it is
    // spent, after the interface it may reach the interface again but not the video.
    const PressTaker first = std::exchange(m_lastPressTaker, PressTaker::Video);
    // A double click after a press the modal took, or while a modal shows, does nothing.
    if (modalVisible() || first == PressTaker::Modal)
        return;
    if (playlistDoubleClick(x, y))
        return;
    const bool overPopup = optionPopupOpen() && ui::pointInRect(x, y, m_optionPopupRect);
    const bool overFineTune = m_fineTuneVisible && ui::pointInRect(x, y, m_fineTunePanelRect);
    // Over the popup, fine-tune panel or visible controls, the second click acts as one more
    // press.
    if (overPopup || overFineTune || (m_controlsVisible && isPointerOverControls(x, y))) {
        onLeftButtonDown(x, y);
        return;
    }
    // A double click whose first press went to the interface never reaches the video.
    if (first == PressTaker::Interface)
        return;
    // On the idle screen the second click is handled as a plain press.
    if (!backendHasMedia()) {
        onLeftButtonDown(x, y);
        return;
    }
    m_panning = false;
    // Above zoom 1.02 a double click resets the view; otherwise it toggles full screen, so between
    // 1.01 and 1.02 a drag pans but a double click still toggles full screen.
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
    // Turning the wheel over the visible control bar does nothing.
    if (m_controlsVisible && ui::pointInRect(m_lastMouseX, m_lastMouseY, m_controlBarRect))
        return;
    if (m_ctrlHeld) {
        if (!backendHasMedia() || !m_presenter)
            return;
        // The toast shows the new zoom as a percent, rounded half away from zero, e.g. zoom 1.5
        // shows 150.
        m_presenter->setZoom(wheelZoomTarget(m_presenter->zoom(), delta));
        showToast(
            formatLocalized(312, static_cast<int>(roundHalfAway(m_presenter->zoom() * 100.0))),
            0.85, false);
        repaint();
        return;
    }
    Settings& settings = Settings::instance();
    // Without Ctrl the wheel changes the volume, and the toast reports it with the boost setting.
    settings.setVolume(wheelVolumeTarget(settings.volume, delta));
    showToast(volumeToastText(settings.volume, settings.volumeBoost), 0.85, false);
}

void MainWindow::onMouseHorizontalWheel(int delta) {
    if (modalVisible() || !backendHasMedia() || !m_backend)
        return;
    // Deltas build up in m_horizontalWheel; a step is made only once it gives a whole number of
    // seconds, and zero means not yet.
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

// --- folder steps

void MainWindow::folderStepOpened(int toastId) {
    // A folder step needs a backend; the toast shows the newly opened file's name for 1.4 s.
    if (!m_backend)
        return;
    folderFileOpened();
    showToast(formatLocalized(toastId, m_backend->fileName().c_str()), 1.4, false);
}

// m_backend must be set here: the seek preview and subtitle tracks are pointed at the new file,
// and the title is updated when a window exists.
void MainWindow::folderFileOpened() {
    pointSeekPreviewAt(m_backend->currentPath());
    rebuildSubtitleTracks(m_backend->currentPath());
    if (m_window)
        m_window->setTitle(mediaWindowTitle(m_backend->fileName()));
}

// m_backend must be set here; subtitles are refreshed right after the seek back to the start.
void MainWindow::restartMedia() {
    m_backend->seek(0, true);
    refreshSubtitleNow();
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
    updateMenuChecks();
    repaint();
}
