// Opening media: the open dialog, dropped files, the sorting of paths into
// media and subtitles, the open itself with its title and toast, and what
// happens when a file ends or cannot be played.
//
// A batch (several files or a folder) goes to the play queue and its first
// file plays; at the end of a file the queue goes first, then the folder.

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "app/main_window.h"
#include "core/folders.h"
#include "core/localization.h"
#include "core/open_path_check.h"
#include "core/playback_options.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/version.h"
#include "platform/file_dialog.h"
#include "playback/mpv_backend.h"
#include "playback/presenter.h"
#include "playlist/playlist_item.h"
#include "subtitles/subtitle_discovery.h"
#include "subtitles/subtitle_overlay.h"

using namespace platform;

namespace {

// Endings of downloads still in progress, tested in this order.
constexpr std::array<const wchar_t*, 6> kPartialDownloadSuffixes = {
    L".crdownload", L".part", L".download", L".aria2", L".tmp", L".opdownload"};

bool isPartialDownload(const std::wstring& path) {
    if (path.empty())
        return false;
    const std::wstring lower = toLowerWide(path);
    for (const wchar_t* suffix : kPartialDownloadSuffixes) {
        const std::wstring_view s(suffix);
        if (lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0)
            return true;
    }
    return false;
}

// The videos directly in `folder`, in natural order; subfolders are not entered.
std::vector<std::wstring> folderVideosOneLevel(const std::wstring& folder) {
    std::vector<std::wstring> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(pathFromWide(folder), error), end;
         !error && it != end; it.increment(error)) {
        std::error_code statusError;
        const std::wstring file = wideFromPath(it->path());
        if (it->is_regular_file(statusError) && !statusError && isVideoFile(file))
            files.push_back(file);
    }
    std::sort(files.begin(), files.end(), [](const std::wstring& a, const std::wstring& b) {
        return naturalCompare(a, b) < 0;
    });
    return files;
}

bool isFolder(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::is_directory(pathFromWide(path), error) && !error;
}

}  // namespace

void MainWindow::showOpenDialog(bool folders) {
    const bool wasPlaying = m_backend && m_backend->isPlaying();
    if (wasPlaying)
        m_backend->pause();
    dialogOpen = true;
    OpenDialogRequest request;
    request.folders = folders;
    if (folders) {
        request.title = std::wstring(localizedText(115));
    } else {
        request.title = std::wstring(localizedText(75));
        request.filters = {
            {L"Video Files (*.mp4;*.mov;*.m4v;*.mkv;*.webm;*.ts;*.mts;*.m2ts;*.avi)",
             L"*.mp4;*.mov;*.m4v;*.mkv;*.webm;*.ts;*.mts;*.m2ts;*.avi"},
            {L"All Files (*.*)", L"*.*"},
        };
    }
    const std::vector<std::wstring> paths = platform::showOpenDialog(request);
    dialogOpen = false;
    if (!paths.empty()) {
        openPaths(paths);
    } else if (wasPlaying && m_backend) {
        m_backend->play();
    }
}

void MainWindow::onDropFiles(const DroppedPaths& dropped) {
    std::vector<std::wstring> paths;
    paths.reserve(dropped.size());
    for (const std::wstring& path : dropped) {
        if (!path.empty())
            paths.push_back(path);
    }
    if (!paths.empty())
        openPaths(paths);
}

void MainWindow::openPaths(const std::vector<std::wstring>& paths) {
    if (paths.empty())
        return;
    std::vector<std::wstring> media, subtitles;
    for (const std::wstring& path : paths) {
        if (!isFolder(path) && isSubtitleFile(path))
            subtitles.push_back(path);
        else
            media.push_back(path);
    }
    if (media.empty()) {
        addExternalSubtitleFiles(subtitles, true);
        return;
    }
    if (media.size() >= 2 || isFolder(media.front())) {
        // A batch becomes the play queue's tail and its first file plays.
        if (!openBatch(media)) {
            showToast(localizedText(289), 1.8, false);
            return;
        }
        if (!subtitles.empty())
            addExternalSubtitleFiles(subtitles, false);
        return;
    }
    openMedia(media.front(), false);
    if (!subtitles.empty())
        addExternalSubtitleFiles(subtitles, true);
}

bool MainWindow::openMedia(const std::wstring& given, bool keepCurrentForNew) {
    if (!m_backend)
        return false;
    // A hand-over from another program may name a relative path.
    const std::wstring path = absoluteOpenPath(given);
    // Only regular files reach playback: libmpv would expand a folder without
    // limit and block on a FIFO. A folder plays its videos instead.
    switch (classifyOpenPath(path)) {
        case OpenPathKind::RegularFile:
            break;
        case OpenPathKind::Folder:
            // Its own videos, one level, join the queue and the first plays; what lies in
            // its subfolders does not (a dropped folder is walked, a folder path is not).
            if (!openBatch(folderVideosOneLevel(path))) {
                showToast(localizedText(289), 1.8, false);
                return false;
            }
            return true;
        case OpenPathKind::Missing:
        case OpenPathKind::NotRegularFile:
            showToast(formatLocalized(278, lastPathComponent(path).c_str()), 2.0, false);
            return false;
    }
    if (isPartialDownload(path)) {
        showToast(localizedText(283), 2.2, false);
        return false;
    }
    if (!m_backend->openFile(path, keepCurrentForNew)) {
        m_backend->stop();
        if (m_window)
            m_window->setTitle(appWindowTitle());
        showToast(formatLocalized(278, lastPathComponent(path).c_str()), 2.0, false);
        return false;
    }
    pointSeekPreviewAt(path);
    rebuildSubtitleTracks(path);
    noteOpenedInQueue(path);
    closeOptionPopup();
    m_fineTuneVisible = false;
    if (m_presenter) {
        m_presenter->setCompareMode(false);
        m_presenter->resetView();
    }
    setControlsVisible(false, false);
    showCursorAndRestartAutoHide();
    updateMenuChecks();
    const std::wstring name = m_backend->fileName();
    if (m_window)
        m_window->setTitle(mediaWindowTitle(name));

    // The Universal Smooth notice waits for the blending itself (announceMotionBlending).
    const Settings& settings = Settings::instance();
    showToast(name + L"  |  " + motionStatusLabel(settings.motionTarget) + L" \u00B7 " +
                  clarityStatusText(settings.clarityPreset) + L" \u00B7 " +
                  colorStatusText(settings.colorPreset),
              2.0, false);
    return true;
}

void MainWindow::handlePlaybackEnded(uintptr_t reason, uint64_t openId) {
    // A notice about a file that a newer open has replaced.
    if (!m_backend || openId != m_backend->openId())
        return;
    const RepeatMode mode = Settings::instance().repeatMode;
    auto restart = [this] {
        m_backend->seek(0.0, true);
        m_backend->play();
        refreshSubtitleNow();
    };

    if (reason == kPlaybackEndedFailed) {
        // Move on through the folder, never back to this file, and stop once
        // every file of the folder has failed.
        const EndStep step =
            m_endRules.onFailed(mode, m_backend->hasMedia(), m_backend->folderFiles().size());
        if (step == EndStep::None)
            return;  // a newer open replaced the file that failed
        const std::wstring failure = formatLocalized(278, m_backend->fileName().c_str());
        showToast(failure, 2.0, false);
        // A modal in front (the first start's guide) holds the eye: told again once it closes.
        if (modalVisible())
            m_toastAfterModal = failure;
        if (step == EndStep::NextOrStop && m_backend->openNextInFolder()) {
            folderFileOpened();  // the failure toast stays
            return;
        }
        m_backend->stop();
        if (m_subtitleOverlay)
            m_subtitleOverlay->setText(std::nullopt);
        if (m_window)
            m_window->setTitle(appWindowTitle());
        repaint();
        return;
    }

    switch (EndOfFileRules::onEnded(mode, m_backend->hasMedia())) {
        case EndStep::Restart:
            restart();
            return;
        case EndStep::QueueOnly:
            playQueueAfterEnd(false);  // else the player stays paused at the end
            return;
        case EndStep::QueueNextOrRestart:
            if (playQueueAfterEnd(true))
                return;
            if (m_backend->openNextInFolder()) {
                folderFileOpened();
                showToast(formatLocalized(286, m_backend->fileName().c_str()), 1.4, false);
            } else {
                restart();
            }
            return;
        default:
            return;
    }
}
