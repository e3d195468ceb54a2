// The menu bar, the context menu and the menu commands of the main window.

#include "app/main_window.h"
#include "app/menu_model.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"

using namespace platform;

namespace {

MenuCheckState checkState(const Settings& s, bool fineTuneVisible, bool fullScreen) {
    MenuCheckState state;
    state.motionTarget = s.motionTarget;
    state.clarityPreset = s.clarityPreset;
    state.colorPreset = s.colorPreset;
    state.repeatMode = s.repeatMode;
    state.muted = s.isMuted;
    state.volumeBoost = s.volumeBoost;
    state.subtitleEnabled = s.subtitleEnabled;
    state.showPlaybackInfo = s.showPlaybackInfo;
    state.motionGuard = s.motionGuardEnabled;
    state.fineTuneVisible = fineTuneVisible;
    state.perMediaProfile = s.perMediaProfileEnabled;
    state.fullScreen = fullScreen;
    state.language = s.language.load();
    return state;
}

}  // namespace

void MainWindow::buildMenuBar() {
    if (m_window && m_window->exists())
        m_window->setMenuBar(buildMenuBarItems());
}

void MainWindow::updateMenuChecks() {
    if (!m_window || !m_window->hasMenuBar())
        return;
    MenuCheckState state = checkState(Settings::instance(), m_fineTuneVisible, m_fullScreen);
    // The playlist panel and the presenter's compare view are read once they exist.
    for (const auto& [id, checked] : menuChecks(state))
        m_window->setMenuChecked(id, checked);
}

void MainWindow::showContextMenu(int x, int y) {
    if (!m_window || !m_window->exists())
        return;
    const auto items =
        buildContextMenuItems(backendHasMedia(), backendIsPlaying(),
                              checkState(Settings::instance(), m_fineTuneVisible, m_fullScreen));
    if (m_cursorHidden) {
        m_cursorHidden = false;
        m_window->setCursorShape(CursorShape::Arrow);
    }
    m_window->showContextMenu(items, x, y);
}

void MainWindow::applyInterfaceLanguage(int commandId) {
    Settings& settings = Settings::instance();
    const UiLanguage language =
        commandId == 800 ? UiLanguage::System : kSelectableLanguages[commandId - 801];
    settings.setLanguage(language);
    buildMenuBar();
    updateMenuChecks();
    showToast(
        formatLocalized(46, std::wstring(uiLanguageDisplayName(effectiveUiLanguage())).c_str()),
        1.4, false);
    repaint();
}

void MainWindow::handleCommand(int id) {
    Settings& settings = Settings::instance();
    if (id >= 200 && id <= 209) {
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
        case 104:
            settings.resetToDefaults();
            buildMenuBar();
            updateMenuChecks();
            showToast(localizedText(214), 1.4, false);
            repaint();
            break;
        case 105:
            m_window->destroy();  // no stop first, unlike closing the window
            break;
        case 154:
            settings.setSpeedIndex((settings.speedIndex + 1) % 6);
            showToast(formatLocalized(298, playbackSpeedLabel(settings.speedIndex).c_str()), 1.4,
                      false);
            break;
        case 602: {
            settings.setMotionGuardEnabled(!settings.motionGuardEnabled);
            const std::wstring state(localizedText(settings.motionGuardEnabled ? 222 : 114));
            showToast(formatLocalized(285, state.c_str()), 1.0, false);
            updateMenuChecks();
            break;
        }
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
        default:
            // Open, playlist, screenshot, transport, subtitles, compare, info,
            // fine-tune and help arrive with their subsystems.
            break;
    }
}
