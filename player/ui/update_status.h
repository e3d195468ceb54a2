#pragma once
// What the About modal needs of the update checker: its two states, the
// download's progress and the three operations its button starts. The
// update checker implements it; tests use a fake.

#include <functional>
#include <string>

namespace ui {

enum class UpdateCheckState : int {
    Idle = 0,
    Checking = 1,
    UpToDate = 2,
    UpdateAvailable = 3,
    Failed = 4
};
enum class UpdateDownloadState : int { Idle = 0, Downloading = 1, Completed = 2, Failed = 3 };

class UpdateStatusSource {
public:
    virtual ~UpdateStatusSource() = default;
    // Read while drawing; written by the checker's threads.
    virtual UpdateCheckState checkState() const = 0;
    virtual UpdateDownloadState downloadState() const = 0;
    virtual double downloadProgress() const = 0;  // 0..1
    // Valid once checkState() reported UpdateAvailable.
    virtual std::wstring latestVersion() const = 0;
    // Starts a check; `onFinished` runs on the checker's thread (it may only repaint).
    virtual void startCheck(std::function<void()> onFinished) = 0;
    // Starts downloading the package of the available update.
    virtual void startDownload() = 0;
    // Starts the updater on the downloaded package; true when it runs (the player then quits).
    virtual bool launchUpdater() = 0;
};

}  // namespace ui
