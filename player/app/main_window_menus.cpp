// The menu bar, the context menu and the menu commands of the main window.

#include "app/main_window.h"
#include "app/menu_model.h"
#include "core/localization.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "playback/presenter.h"

using namespace platform;

namespace {

// Settings fields are copied into the menu check state; compare view and playlist visibility are
// filled in by the callers.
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

// The whole bar is rebuilt, so new labels appear after a language change.
void MainWindow::buildMenuBar() {
    if (m_window && m_window->exists())
        m_window->setMenuBar(buildMenuBarItems());
}

void MainWindow::updateMenuChecks() {
    // Without a menu bar there are no checks to update.
    if (!m_window || !m_window->hasMenuBar())
        return;
    MenuCheckState state = checkState(Settings::instance(), m_fineTuneVisible, m_fullScreen);
    state.compareView = m_presenter && m_presenter->compareMode();
    state.playlistVisible = playlistPanelVisible();
    for (const auto& [id, checked] : menuChecks(state))
        m_window->setMenuChecked(id, checked);
}

// The context menu's state leaves playlist visibility unset, unlike updateMenuChecks.
void MainWindow::showContextMenu(int x, int y) {
    if (!m_window || !m_window->exists())
        return;
    MenuCheckState state = checkState(Settings::instance(), m_fineTuneVisible, m_fullScreen);
    state.compareView = m_presenter && m_presenter->compareMode();
    const auto items = buildContextMenuItems(backendHasMedia(), backendIsPlaying(), state);
    // A cursor hidden by auto-hide is restored to the arrow before the menu opens.
    if (m_cursorHidden) {
        m_cursorHidden = false;
        m_window->setCursorShape(CursorShape::Arrow);
    }
    m_window->showContextMenu(items, x, y);
}

void MainWindow::applyInterfaceLanguage(int commandId) {
    Settings& settings = Settings::instance();
    // Command 800 picks the system language, and each later id indexes kSelectableLanguages from
    // 801, e.g. 802 picks index 1.
    const UiLanguage language =
        commandId == 800 ? UiLanguage::System : kSelectableLanguages[commandId - 801];
    settings.setLanguage(language);
    // The menu bar is rebuilt for the new language's labels before its checks are set again.
    buildMenuBar();
    updateMenuChecks();
    showToast(
        formatLocalized(46, std::wstring(uiLanguageDisplayName(effectiveUiLanguage())).c_str()),
        1.4, false);
    repaint();
}
