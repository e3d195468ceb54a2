// The automatic update check after start-up and its announcement.

#include "app/main_window.h"
#include "core/localization.h"
#include "update/update_checker.h"

void MainWindow::onUpdateCheckTimer() {
    m_window->killTimer(IDT_UPDATE_CHECK);
    // Runs on the check thread: it only posts.
    UpdateChecker::instance().startCheck([](UpdateCheckState state, const UpdateInfo&) {
        if (state == UpdateCheckState::UpdateAvailable)
            platform::MessageDispatcher::instance().post(WM_APP_UPDATE_AVAILABLE);
    });
}

void MainWindow::announceUpdate() {
    // The check stored the manifest before it reported UpdateAvailable.
    const std::wstring version = UpdateChecker::instance().info.latestVersion;
    showToast(formatLocalized(363, version.c_str()), 4.5, true);
}
