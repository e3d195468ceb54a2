// The menu commands of the main window (menu bar and context menu) and the
// commands only the menus and F1 reach: the modals and the diagnostics export.

#include "app/control_button.h"
#include "app/main_window.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "platform/desktop.h"
#include "playback/presenter.h"
#include "ui/modals.h"

using namespace platform;

void MainWindow::handleCommand(int id) {
    Settings& settings = Settings::instance();
    auto button = [this](ControlButton b) { handleControlButton(static_cast<int>(b)); };
    if (id >= 200 && id <= 209) {
        // Unlike the keys, the menu keeps the frame pacing as it is.
        settings.setMotionTarget(static_cast<MotionTarget>(id - 200));
        showToast(formatLocalized(284, motionTargetLabel(settings.motionTarget).c_str()), 1.4,
                  false);
        return;
    }
    if (id >= 300 && id <= 304) {
        settings.setClarityPreset(static_cast<ClarityPreset>(id - 300));
        showToast(formatLocalized(279, clarityPresetLabel(settings.clarityPreset).c_str()), 1.4,
                  false);
        return;
    }
    if (id >= 400 && id <= 404) {
        settings.setColorPreset(static_cast<ColorPreset>(id - 400));
        showToast(formatLocalized(280, colorPresetLabel(settings.colorPreset).c_str()), 1.4, false);
        return;
    }
    if (id >= 800 && id <= 818) {
        applyInterfaceLanguage(id);
        return;
    }
    switch (id) {
        case 100:
            showOpenDialog(false);
            break;
        case 101:
            showOpenDialog(true);
            break;
        case 102:
            togglePlaylistPanel();
            break;
        case 103:
            saveScreenshot();
            break;
        case 104:
            resetAllSettings();
            break;
        case 105:
            m_window->destroy();  // no stop first, unlike closing the window
            break;
        case 150:
            button(ControlButton::PlayPause);
            break;
        case 151:
            button(ControlButton::Previous);
            break;
        case 152:
            button(ControlButton::Next);
            break;
        case 153:
            button(ControlButton::Repeat);
            break;
        case 154:
            settings.setSpeedIndex((settings.speedIndex + 1) % 6);
            showToast(formatLocalized(298, playbackSpeedLabel(settings.speedIndex).c_str()), 1.4,
                      false);
            break;
        case 155:
            button(ControlButton::Mute);
            break;
        case 156:
            button(ControlButton::VolumeBoost);
            break;
        case 500:
            toggleSubtitles();
            break;
        case 501:
            cycleSubtitleTrack();
            break;
        case 502:
            openSubtitleFileDialog();
            break;
        case 503:
            shiftSubtitleDelay(-0.1);
            break;
        case 504:
            shiftSubtitleDelay(0.1);
            break;
        case 505:
            resetSubtitleDelay();
            break;
        case 506:
            cycleSubtitleSize();
            break;
        case 507:
            cycleSubtitleBackground();
            break;
        case 600:
            button(ControlButton::Compare);
            break;
        case 601:
            button(ControlButton::PlaybackInfo);
            break;
        case 602: {
            settings.setMotionGuardEnabled(!settings.motionGuardEnabled);
            const std::wstring state(localizedText(settings.motionGuardEnabled ? 222 : 114));
            showToast(formatLocalized(285, state.c_str()), 1.0, false);
            updateMenuChecks();
            break;
        }
        case 603:
            toggleFineTunePanel();
            updateMenuChecks();
            break;
        case 604: {
            const bool wasOn = settings.perMediaProfileEnabled;
            settings.setPerMediaProfileEnabled(!wasOn);
            updateMenuChecks();
            showToast(localizedText(wasOn ? 350 : 349), 2.2, false);
            break;
        }
        case 605:
            m_window->minimize();
            break;
        case 606:
            toggleFullScreen();
            break;
        case 900:
            showQuickGuideModal();
            break;
        case 901:
            exportDiagnosticLogs();
            break;
        case 902:
            platform::openUrlInBrowser(kMakerSupportUrl);
            break;
        case 903:
            showAboutModal();
            break;
        default:
            break;
    }
}

void MainWindow::resetAllSettings() {
    Settings& settings = Settings::instance();
    settings.resetToDefaults();
    if (m_presenter) {
        m_presenter->resetView();
        m_presenter->setCompareMode(false);
    }
    refreshSubtitleNow();
    // The language is System again: the menu is rebuilt in it.
    buildMenuBar();
    updateMenuChecks();
    showToast(localizedText(214), 1.4, false);
    repaint();
}

void MainWindow::showCursorIfHidden() {
    if (!m_cursorHidden)
        return;
    m_cursorHidden = false;
    if (m_window)
        m_window->setCursorShape(CursorShape::Arrow);
}

