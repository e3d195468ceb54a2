// Keyboard shortcuts of the main window: modal and text-field routing, the
// Escape cascade and the player's keys (the table lives in key_shortcuts).

#include <algorithm>

#include "app/control_button.h"
#include "app/key_shortcuts.h"
#include "app/main_window.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"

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
    const KeyCommand command = shortcutForKey(key, keyModifiers(altHeld));
    runKeyCommand(command);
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

void MainWindow::runKeyCommand(const KeyCommand& command) {
    Settings& settings = Settings::instance();
    const bool media = backendHasMedia();
    switch (command.action) {
        case KeyAction::None:
            return;
        case KeyAction::QuickGuide:
            showQuickGuideModal();
            return;
        case KeyAction::Escape:
            runEscapeCascade();
            return;
        case KeyAction::OpenDialog:
            showOpenDialog(command.value != 0);
            m_ctrlHeld = m_shiftHeld = false;  // the dialog took the keys' release
            return;
        case KeyAction::ToggleSpout: {
            const bool on = !settings.spoutSenderEnabled;
            settings.spoutSenderEnabled = on;
            writeSettingDword(setting_names::kSpoutSenderEnabled, on ? 1 : 0);
            settings.notifyListeners();
            setSpoutSending(on);
            showToast(formatLocalized(299, std::wstring(localizedText(on ? 222 : 114)).c_str()),
                      1.8, false);
            repaint();
            return;
        }
        case KeyAction::Seek: {
            if (!media || !m_backend)
                return;
            m_backend->step(command.amount, false);
            showToast(seekToastText(command.amount, m_backend->timePos()), 0.85, false);
            refreshSubtitleNow();
            repaint();
            return;
        }
        case KeyAction::FrameStep: {
            if (!media || !m_backend)
                return;
            m_backend->step(command.value, true);
            const double position = frameStepPosition(
                m_backend->timePos(), command.value, m_backend->sourceFps(), m_backend->duration());
            showToast(frameStepToastText(command.value, position), 0.85, false);
            refreshSubtitleNow();
            repaint();
            return;
        }
        case KeyAction::Volume:
            settings.setVolume(settings.volume + static_cast<float>(command.amount));
            showToast(volumeToastText(settings.volume, settings.volumeBoost), 0.85, false);
            return;
        case KeyAction::ToggleMotionGuard:
            settings.setMotionGuardEnabled(!settings.motionGuardEnabled);
            showToast(
                formatLocalized(
                    285,
                    std::wstring(localizedText(settings.motionGuardEnabled ? 222 : 114)).c_str()),
                1.0, false);
            return;
        case KeyAction::ResetZoom:
            if (!m_presenter)
                return;
            m_presenter->resetView();
            showToast(localizedText(313), 0.85, false);
            repaint();
            return;
        case KeyAction::Zoom:
            if (!m_presenter || !media)
                return;
            m_presenter->setZoom(m_presenter->zoom() + static_cast<float>(command.amount));
            showToast(
                formatLocalized(312, static_cast<int>(roundHalfAway(m_presenter->zoom() * 100.0))),
                0.85, false);
            repaint();
            return;
        case KeyAction::SetMotionTarget:
        case KeyAction::StepMotionTarget: {
            const int current = static_cast<int>(settings.motionTarget);
            const int next = command.action == KeyAction::SetMotionTarget
                                 ? command.value
                                 : wrapStep(current, command.value, 10);
            settings.setMotionTarget(static_cast<MotionTarget>(next));
            if (m_backend)
                m_backend->resetPacing();  // pacing starts afresh at the new rate
            showToast(formatLocalized(284, motionTargetLabel(settings.motionTarget).c_str()), 1.4,
                      false);
            return;
        }
        case KeyAction::StepClarity:
            settings.setClarityPreset(static_cast<ClarityPreset>(
                wrapStep(static_cast<int>(settings.clarityPreset), command.value, 5)));
            showToast(formatLocalized(279, clarityPresetLabel(settings.clarityPreset).c_str()), 1.4,
                      false);
            return;
        case KeyAction::StepColor:
            settings.setColorPreset(static_cast<ColorPreset>(
                wrapStep(static_cast<int>(settings.colorPreset), command.value, 5)));
            showToast(formatLocalized(280, colorPresetLabel(settings.colorPreset).c_str()), 1.4,
                      false);
            return;
        case KeyAction::ToggleFineTune:
            toggleFineTunePanel();
            updateMenuChecks();
            return;
        case KeyAction::ControlButton:
            handleControlButton(command.value);
            return;
        case KeyAction::TogglePlaylist:
            togglePlaylistPanel();
            return;
        case KeyAction::SetSpeed:
            settings.setSpeedIndex(command.value);
            showToast(formatLocalized(298, L"1.0\u00D7"), 1.4, false);
            return;
        case KeyAction::StepSpeed:
            settings.setSpeedIndex(std::clamp(settings.speedIndex + command.value, 0, 5));
            showToast(formatLocalized(298, playbackSpeedLabel(settings.speedIndex).c_str()), 1.4,
                      false);
            return;
        case KeyAction::Command:
            handleCommand(command.value);
            return;
        case KeyAction::Screenshot:
            saveScreenshot();
            return;
        case KeyAction::ToggleFullScreen:
            toggleFullScreen();
            return;
        case KeyAction::ToggleSubtitles:
            toggleSubtitles();
            return;
        case KeyAction::CycleSubtitleTrack:
            cycleSubtitleTrack();
            return;
        case KeyAction::ShiftSubtitleDelay:
            shiftSubtitleDelay(command.amount);
            return;
        case KeyAction::ResetSubtitleDelay:
            resetSubtitleDelay();
            return;
        case KeyAction::TogglePlaybackInfo:
            settings.setShowPlaybackInfo(!settings.showPlaybackInfo);
            showToast(onOffToastText(81, settings.showPlaybackInfo), 1.4, false);
            return;
    }
}
