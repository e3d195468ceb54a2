// Keys of the main window: the modifiers each key message carries, modal and
// text-field routing and the Escape cascade; the keys' commands come from the
// table in key_shortcuts and run through runCommand.

#include "app/key_shortcuts.h"
#include "app/main_window.h"

using namespace platform;

void MainWindow::noteKeyModifiers(intptr_t lParam) {
    m_ctrlHeld = (lParam & KEY_CONTROL_HELD) != 0;
    m_shiftHeld = (lParam & KEY_SHIFT_HELD) != 0;
}

bool MainWindow::isModifierKey(uint32_t key) {
    return key == vk::kControl || key == vk::kShift;
}

KeyModifiers MainWindow::keyModifiers(bool altHeld) const {
    KeyModifiers mods;
    mods.ctrl = m_ctrlHeld;
    mods.shift = m_shiftHeld;
    mods.alt = altHeld;
    return mods;
}

void MainWindow::handleKeyDown(uint32_t key, intptr_t /*lParam*/, bool altHeld) {
    // A visible modal takes every key; then F1; then the playlist card's text field.
    if (modalKeyDown(key))
        return;
    if (key == vk::kF1) {  // before the text field, which would swallow it
        showQuickGuideModal();
        return;
    }
    if (playlistKeyDown(key))
        return;
    runCommand(shortcutForKey(key, keyModifiers(altHeld)));
}

void MainWindow::runEscapeCascade() {
    EscapeState state;
    state.panelVisible = playlistPanelVisible();
    state.panelMode = playlistPanelMode();
    state.optionPopupOpen = optionPopupOpen();
    state.fineTuneVisible = m_fineTuneVisible;
    state.fullScreen = m_fullScreen;
    switch (escapeStep(state)) {
        case EscapeStep::CancelPanelInput:
        case EscapeStep::PanelBackToQueue:
        case EscapeStep::ClosePanel:
            playlistEscape(static_cast<int>(escapeStep(state)));
            break;
        case EscapeStep::CloseOptionPopup:
            closeOptionPopup();
            break;
        case EscapeStep::HideFineTune:
            m_fineTuneVisible = false;
            repaint();
            break;
        case EscapeStep::LeaveFullScreen:
            toggleFullScreen();
            break;
        case EscapeStep::Quit:
            // Parity: Escape with nothing open quits the player.
            stopPlayback();
            m_window->destroy();
            break;
    }
}
