#pragma once
// The update checker as the About modal sees it.

#include "ui/update_status.h"

class UpdateChecker;

class UpdateStatusAdapter final : public ui::UpdateStatusSource {
public:
    explicit UpdateStatusAdapter(UpdateChecker& checker) : m_checker(checker) {}
    ui::UpdateCheckState checkState() const override;
    ui::UpdateDownloadState downloadState() const override;
    double downloadProgress() const override;
    std::wstring latestVersion() const override;
    void startCheck(std::function<void()> onFinished) override;
    // Downloads the package of the last manifest.
    void startDownload() override;
    // Starts the updater on the last downloaded package.
    bool launchUpdater() override;

private:
    UpdateChecker& m_checker;
};

// The process-wide checker's adapter, made on first use (user-interface thread).
UpdateStatusAdapter& updateStatusSource();
