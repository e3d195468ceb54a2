/*
 * Adapts the process-wide UpdateChecker to the UI's status interface. States are read from its
 * atomics and cast to the UI enums, while fields guarded by its mutex are copied under the lock
 * before use.
 */
#include "app/update_status_adapter.h"

#include <mutex>

#include "update/update_checker.h"

ui::UpdateCheckState UpdateStatusAdapter::checkState() const {
    return static_cast<ui::UpdateCheckState>(m_checker.checkState.load());
}

ui::UpdateDownloadState UpdateStatusAdapter::downloadState() const {
    return static_cast<ui::UpdateDownloadState>(m_checker.downloadState.load());
}

double UpdateStatusAdapter::downloadProgress() const {
    return m_checker.downloadProgress.load();
}

std::wstring UpdateStatusAdapter::latestVersion() const {
    std::lock_guard lock(m_checker.mutex);
    return m_checker.info.latestVersion;
}

void UpdateStatusAdapter::startCheck(std::function<void()> onFinished) {
    // The checker's state and info are dropped; an empty onFinished is allowed.
    m_checker.startCheck([onFinished = std::move(onFinished)](UpdateCheckState, const UpdateInfo&) {
        if (onFinished)
            onFinished();
    });
}

// The URL is copied under the lock; the download itself starts without holding the mutex.
void UpdateStatusAdapter::startDownload() {
    std::wstring url;
    {
        std::lock_guard lock(m_checker.mutex);
        url = m_checker.info.downloadUrl;
    }
    m_checker.startDownload(url, {}, {});
}

bool UpdateStatusAdapter::launchUpdater() {
    std::wstring package;
    {
        std::lock_guard lock(m_checker.mutex);
        package = m_checker.downloadedPackagePath;
    }
    return m_checker.launchUpdater(package);
}

UpdateStatusAdapter& updateStatusSource() {
    // Function-local static: built on the first call and kept until exit.
    static UpdateStatusAdapter adapter(UpdateChecker::instance());
    return adapter;
}
