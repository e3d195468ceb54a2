// The player's commands: keys, menu items and control-bar buttons name one
// (player_command.h) and runCommand carries it out, each through its one function.

#include <algorithm>

#include "app/key_shortcuts.h"
#include "app/main_window.h"
#include "app/player_command.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "platform/desktop.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "ui/modals.h"

using namespace platform;

namespace {

// Maps a control-bar button to the option popup it opens; any button without a popup gives None,
// so callers can pass any button number.
OptionPopupCategory popupCategoryOf(int button) {
    switch (static_cast<ControlButton>(button)) {
        case ControlButton::Speed:
            return OptionPopupCategory::PlaybackSpeed;
        case ControlButton::Subtitles:
            return OptionPopupCategory::Subtitles;
        case ControlButton::SmoothMotion:
            return OptionPopupCategory::SmoothMotion;
        case ControlButton::PictureClarity:
            return OptionPopupCategory::PictureClarity;
        case ControlButton::ColorBoost:
            return OptionPopupCategory::ColorBoost;
        default:
            return OptionPopupCategory::None;
    }
}

}  // namespace

// Menu items and control buttons both go through a lookup into a PlayerCommand, so each action has
// one implementation in runCommand whatever its source.
void MainWindow::handleCommand(int id) {
    runCommand(commandForMenuItem(id));
}

void MainWindow::handleControlButton(int button) {
    runCommand(commandForButton(button));
    repaint();  // the pressed look goes
}

// Dispatches one command to its handler; each case returns at once, and an action not listed here
// falls out of the switch and does nothing. Settings are read once into `s` for the stepping
// cases.
void MainWindow::runCommand(const PlayerCommand& command) {
    const Settings& s = Settings::instance();
    const int value = command.value;
    switch (command.action) {
        case Command::None:
            return;
        case Command::QuickGuide:
            return showQuickGuideModal();
        case Command::About:
            return showAboutModal();
        case Command::Escape:
            return runEscapeCascade();
        case Command::OpenDialog:
            return showOpenDialog(value != 0);
        case Command::Quit:
            return m_window->destroy();  // no stop first, unlike closing the window
        case Command::Minimize:
            return m_window->minimize();
        case Command::ToggleFullScreen:
            return toggleFullScreen();
        case Command::TogglePlaylist:
            return togglePlaylistPanel();
        case Command::ToggleFineTune:
            return toggleFineTunePanel();
        case Command::OptionPopup:
            // The same value picks the popup category and serves as the anchor button, so the
            // popup opens next to the button that names it.
            return openOptionPopup(popupCategoryOf(value), value);
        case Command::AddToPlaylist:
            return addCurrentVideoToPlaylist();
        case Command::Screenshot:
            return saveScreenshot();
        case Command::ExportDiagnostics:
            return exportDiagnosticLogs();
        case Command::OpenSupportPage:
            platform::openUrlInBrowser(kMakerSupportUrl);
            return;
        case Command::SetLanguage:
            return applyInterfaceLanguage(value);
        case Command::ResetSettings:
            return resetAllSettings();
        case Command::ToggleSpout:
            return toggleSpout();
        case Command::PlayPause:
            return playPause();
        case Command::Previous:
        case Command::Next:
            return stepThroughFolder(command.action == Command::Next);
        case Command::Seek:
            return seekBy(command.amount);
        case Command::FrameStep:
            return stepFrame(value);
        case Command::Repeat:
            return cycleRepeat();
        case Command::SetSpeed:
            return applySpeed(value);
        case Command::StepSpeed:
            // Clamped, not wrapped: index 5 plus 1 stays 5, and 0 minus 1 stays 0.
            return applySpeed(std::clamp(s.speedIndex + value, 0, 5));
        case Command::CycleSpeed:
            // Wraps round the six speeds: index 5 goes to 0, index 2 to 3.
            return applySpeed((s.speedIndex + 1) % 6);
        case Command::Volume:
            return changeVolume(command.amount);
        case Command::Mute:
            return toggleMute();
        case Command::VolumeBoost:
            return cycleVolumeBoost();
        case Command::Zoom:
            return zoomBy(command.amount);
        case Command::ResetZoom:
            return resetZoom();
        case Command::SetMotionTarget:
            // Set and Step restart pacing at the new rate; Pick (below) changes the target without
            // touching pacing.
            return applyMotionTarget(static_cast<MotionTarget>(value), true);
        case Command::PickMotionTarget:
            return applyMotionTarget(static_cast<MotionTarget>(value), false);
        case Command::StepMotionTarget:
            return applyMotionTarget(
                static_cast<MotionTarget>(wrapStep(static_cast<int>(s.motionTarget), value, 10)),
                true);
        case Command::SetClarity:
            return applyClarityPreset(static_cast<ClarityPreset>(value));
        case Command::StepClarity:
            return applyClarityPreset(
                static_cast<ClarityPreset>(wrapStep(static_cast<int>(s.clarityPreset), value, 5)));
        case Command::SetColor:
            return applyColorPreset(static_cast<ColorPreset>(value));
        case Command::StepColor:
            return applyColorPreset(
                static_cast<ColorPreset>(wrapStep(static_cast<int>(s.colorPreset), value, 5)));
        case Command::ToggleMotionGuard:
            return toggleMotionGuard();
        case Command::TogglePerMediaProfile:
            return togglePerMediaProfile(2.2);
        case Command::ToggleCompare:
            return toggleCompare();
        case Command::TogglePlaybackInfo:
            return togglePlaybackInfo();
        case Command::ToggleSubtitles:
            return toggleSubtitles();
        case Command::CycleSubtitleTrack:
            return cycleSubtitleTrack();
        case Command::OpenSubtitleFile:
            return openSubtitleFileDialog();
        case Command::ShiftSubtitleDelay:
            return shiftSubtitleDelay(command.amount);
        case Command::ResetSubtitleDelay:
            return resetSubtitleDelay();
        case Command::CycleSubtitleSize:
            return cycleSubtitleSize();
        case Command::CycleSubtitleBackground:
            return cycleSubtitleBackground();
    }
}

// --- playback

void MainWindow::playPause() {
    // With no media, play/pause asks for a file instead of doing nothing.
    if (!backendHasMedia() || !m_backend) {
        showOpenDialog(false);
        return;
    }
    if (m_backend->isPlaying())
        m_backend->pause();
    else
        m_backend->play();
    // The state is read again after the toggle, so the cursor rule follows what the back end
    // reports, not what was asked: playing restarts auto-hide, paused brings the cursor back.
    if (m_backend->isPlaying())
        showCursorAndRestartAutoHide();
    else
        showCursorIfHidden();
    repaint();
}

void MainWindow::stepThroughFolder(bool next) {
    // The play queue takes Previous/Next first; the folder walk runs only when the queue is empty.
    if (playQueueStep(next))
        return;
    if (!backendHasMedia() || !m_backend) {
        showOpenDialog(false);
        return;
    }
    // When there is no other file in that direction, the current file restarts instead; the toast
    // text differs by direction.
    if (next ? m_backend->openNextInFolder() : m_backend->openPreviousInFolder())
        folderStepOpened(next ? 286 : 291);
    else
        restartMedia();
    repaint();
}

void MainWindow::seekBy(double seconds) {
    if (!backendHasMedia() || !m_backend)
        return;
    // The subtitle is refreshed right after the jump so the old line does not stay up until the
    // next frame; the toast reads the position after the step.
    m_backend->step(seconds, false);
    refreshSubtitleNow();
    showToast(seekToastText(seconds, m_backend->timePos()), 0.85, false);
}

void MainWindow::stepFrame(int direction) {
    if (!backendHasMedia() || !m_backend)
        return;
    // Steps one frame in the given direction; the shown position is worked out from the new time,
    // the source frame rate and the duration rather than read straight back.
    m_backend->step(direction, true);
    const double position = frameStepPosition(m_backend->timePos(), direction,
                                              m_backend->sourceFps(), m_backend->duration());
    refreshSubtitleNow();
    showToast(frameStepToastText(direction, position), 0.85, false);
}

void MainWindow::cycleRepeat() {
    Settings& settings = Settings::instance();
    // Cycles the three repeat modes in enum order, the fourth press landing back on the first;
    // listeners are told before the toast is built from the new mode.
    settings.repeatMode = static_cast<RepeatMode>((static_cast<int>(settings.repeatMode) + 1) % 3);
    settings.notifyListeners();
    const int labelId = settings.repeatMode == RepeatMode::Off   ? 212
                        : settings.repeatMode == RepeatMode::One ? 213
                                                                 : 211;
    showToast(formatLocalized(293, std::wstring(localizedText(labelId)).c_str()), 1.4, false);
}

void MainWindow::applySpeed(int speedIndex) {
    Settings& settings = Settings::instance();
    settings.setSpeedIndex(speedIndex);
    // The toast reads the index back from Settings, so it shows what the setter kept.
    showToast(formatLocalized(298, playbackSpeedLabel(settings.speedIndex).c_str()), 1.4, false);
}

void MainWindow::changeVolume(double step) {
    Settings& settings = Settings::instance();
    // The step is added to the stored volume and the toast shows the volume Settings kept, with
    // the boost factored in by volumeToastText.
    settings.setVolume(settings.volume + static_cast<float>(step));
    showToast(volumeToastText(settings.volume, settings.volumeBoost), 0.85, false);
}

void MainWindow::toggleMute() {
    Settings& settings = Settings::instance();
    settings.isMuted = !settings.isMuted;
    // The mute state is queued for saving along with the volume, then listeners apply it.
    settings.queueVolumeSave();
    settings.notifyListeners();
    if (settings.isMuted) {
        showToast(localizedText(251), 1.4, false);
        return;
    }
    // The unmute toast shows the effective level: boost 2 at volume 0.5 gives 2 × 0.5 × 100 =
    // 100%.
    const long percent = roundHalfAway(settings.volumeBoost * settings.volume * 100.0);
    showToast(std::wstring(localizedText(271)) + L" (" + std::to_wstring(percent) + L"%)", 1.4,
              false);
}

void MainWindow::cycleVolumeBoost() {
    Settings& settings = Settings::instance();
    // Cycles 1 → 2 → 3 → 1; any value outside 1..3, such as 0, lands on 1 (0 % 3 + 1). It is
    // written to storage before listeners are told.
    settings.volumeBoost = settings.volumeBoost % 3 + 1;
    writeSettingDword(setting_names::kVolumeBoost, static_cast<uint32_t>(settings.volumeBoost));
    settings.notifyListeners();
    const int labelId = settings.volumeBoost == 1 ? 316 : settings.volumeBoost == 2 ? 314 : 315;
    const long percent = roundHalfAway(settings.volumeBoost * settings.volume * 100.0);
    showToast(formatLocalized(273, std::wstring(localizedText(labelId)).c_str()) + L" (" +
                  std::to_wstring(percent) + L"%)",
              1.4, false);
}

void MainWindow::toggleSpout() {
    Settings& settings = Settings::instance();
    // The new state is saved and announced to listeners before the sender itself is switched on or
    // off.
    const bool on = !settings.spoutSenderEnabled;
    settings.spoutSenderEnabled = on;
    writeSettingDword(setting_names::kSpoutSenderEnabled, on ? 1 : 0);
    settings.notifyListeners();
    setSpoutSending(on);
    showToast(formatLocalized(299, std::wstring(localizedText(on ? 222 : 114)).c_str()), 1.8,
              false);
}

// --- picture

void MainWindow::zoomBy(double step) {
    // Zoom needs both a presenter and media; the toast reads the zoom back, so 1.25 shows as 125
    // and any limit the presenter applies is reflected.
    if (!m_presenter || !backendHasMedia())
        return;
    m_presenter->setZoom(m_presenter->zoom() + static_cast<float>(step));
    showToast(formatLocalized(312, static_cast<int>(roundHalfAway(m_presenter->zoom() * 100.0))),
              0.85, false);
}

void MainWindow::resetZoom() {
    // Unlike zoomBy, this does not check for media, so the view can be reset with nothing open.
    if (!m_presenter)
        return;
    m_presenter->resetView();
    showToast(localizedText(313), 0.85, false);
}

void MainWindow::applyMotionTarget(MotionTarget target, bool restartPacing) {
    Settings& settings = Settings::instance();
    settings.setMotionTarget(target);
    if (restartPacing && m_backend)
        m_backend->resetPacing();  // pacing starts afresh at the new rate
    showToast(formatLocalized(284, motionTargetLabel(settings.motionTarget).c_str()), 1.4, false);
}

void MainWindow::applyClarityPreset(ClarityPreset preset) {
    Settings& settings = Settings::instance();
    // The label comes from the preset Settings holds after the setter, not from the argument.
    settings.setClarityPreset(preset);
    showToast(formatLocalized(279, clarityPresetLabel(settings.clarityPreset).c_str()), 1.4, false);
}

void MainWindow::applyColorPreset(ColorPreset preset) {
    Settings& settings = Settings::instance();
    settings.setColorPreset(preset);
    showToast(formatLocalized(280, colorPresetLabel(settings.colorPreset).c_str()), 1.4, false);
}

void MainWindow::toggleMotionGuard() {
    Settings& settings = Settings::instance();
    settings.setMotionGuardEnabled(!settings.motionGuardEnabled);
    const std::wstring state(localizedText(settings.motionGuardEnabled ? 222 : 114));
    showToast(formatLocalized(285, state.c_str()), 1.0, false);
    // The menu's check marks are refreshed by hand after the change.
    updateMenuChecks();
}

void MainWindow::togglePerMediaProfile(double toastSeconds) {
    Settings& settings = Settings::instance();
    // The old state picks the toast text; runCommand passes 2.2 seconds.
    const bool wasOn = settings.perMediaProfileEnabled;
    settings.setPerMediaProfileEnabled(!wasOn);
    updateMenuChecks();
    showToast(localizedText(wasOn ? 350 : 349), toastSeconds, false);
}

void MainWindow::toggleCompare() {
    if (!m_presenter)
        return;
    // Compare mode lives on the presenter, not in Settings, so it is flipped there and read back
    // for the menu and the toast.
    m_presenter->setCompareMode(!m_presenter->compareMode());
    updateMenuChecks();
    showToast(onOffToastText(59, m_presenter->compareMode()), 1.4, false);
}

void MainWindow::togglePlaybackInfo() {
    Settings& settings = Settings::instance();
    settings.setShowPlaybackInfo(!settings.showPlaybackInfo);
    showToast(onOffToastText(81, settings.showPlaybackInfo), 1.4, false);
}

// --- settings and the cursor

void MainWindow::resetAllSettings() {
    Settings& settings = Settings::instance();
    settings.resetToDefaults();
    // The view and compare mode are kept by the presenter, not Settings, so resetToDefaults does
    // not reach them and they are reset here.
    if (m_presenter) {
        m_presenter->resetView();
        m_presenter->setCompareMode(false);
    }
    refreshSubtitleNow();
    // The language is System again: the menu is rebuilt in it.
    buildMenuBar();
    // Check marks are set after the rebuild so they land on the new menu items.
    updateMenuChecks();
    showToast(localizedText(214), 1.4, false);
    repaint();
}

void MainWindow::showCursorIfHidden() {
    if (!m_cursorHidden)
        return;
    // The flag clears even when there is no window, so a later call does nothing.
    m_cursorHidden = false;
    if (m_window)
        m_window->setCursorShape(CursorShape::Arrow);
}
