// MpvBackend: playback control (opening, stopping, seeking, stepping), the folder order
// and the audio and subtitle-track commands.

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/folders.h"
#include "core/playback_options.h"
#include "core/redaction_names.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "platform/text.h"
#include "playback/end_of_file_rules.h"
#include "playback/mpv_backend.h"
#include "playback/mpv_backend_detail.h"

using namespace mpv_backend_detail;

namespace {

// Upper-cased extension without its dot; a name whose only dot leads has none.
std::wstring extensionLabel(const std::wstring& path) {
    const std::wstring name = lastPathComponent(path);
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return L"";
    return toUpperWide(name.substr(dot + 1));
}

}  // namespace

// --- playback control

std::wstring MpvBackend::formatSizeText(uint64_t bytes) {
    char text[64];
    if (bytes < 1048576ull)
        std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>(bytes / 1024));
    else if (bytes < 1073741824ull)
        std::snprintf(text, sizeof text, "%s MB",
                      platform::formatDouble(static_cast<double>(bytes) / 1048576.0, 1).c_str());
    else
        std::snprintf(text, sizeof text, "%s GB",
                      platform::formatDouble(static_cast<double>(bytes) / 1073741824.0, 2).c_str());
    return utf8ToWide(text);
}

// Keeps every target at least 20 ms before a known end: with a duration of 100 s, a request for
// 120 s becomes 99.98 s. A duration of zero or below counts as unknown, and then only negative
// targets are raised to 0.
double MpvBackend::clampSeekTarget(double seconds, double duration) {
    if (duration > 0.0)
        return std::clamp(seconds, 0.0, std::max(duration - 0.02, 0.0));
    return std::max(seconds, 0.0);
}

// The setting is scaled to percent, multiplied by the boost and held within 0 to 300. For example,
// 0.8 with a boost of 2 gives 160, and 1.0 with a boost of 4 gives 400, which is clamped to 300.
double MpvBackend::mpvVolume(float volume, int boost) {
    return std::clamp(static_cast<double>(volume) * 100.0 * boost, 0.0, 300.0);
}

// Steps pressed within 0.35 s of each other build on the previous step's target rather than on the
// reported position, which may not have caught up yet. The last element of the returned pair is
// false, which makes the seek a keyframe seek, only for a timed step longer than 1.05 s that
// follows an earlier step within 0.25 s. For example, a step of +5 taken 0.2 s after one that
// aimed at 15 s, while the time shows 10 s, gives a target of 20 s by keyframes.
MpvBackend::StepPlan MpvBackend::planStep(double delta, double timePos, double duration,
                                          double stepTarget, double lastStepTime, double now,
                                          bool byFrames) {
    double base = timePos;
    if (stepTarget >= 0.0 && now - lastStepTime < 0.35)
        base = stepTarget;
    double target = base + delta;
    target = duration > 0.0 ? std::clamp(target, 0.0, std::max(duration - 0.05, 0.0))
                            : std::max(target, 0.0);
    const bool keyframes =
        !byFrames && std::fabs(delta) > 1.05 && lastStepTime > 0.0 && now - lastStepTime < 0.25;
    return {target, !keyframes};
}

bool MpvBackend::openFile(const std::wstring& path, bool keepCurrentForNew) {
    if (!m_mpv || path.empty())
        return false;
    noteOpenedPath(path);  // libmpv logs it, and loads its companions beside it
    std::error_code ec;
    const std::filesystem::path fsPath = pathFromWide(path);
    // An unreadable or missing path returns before the profile is applied and before any state
    // changes, so the current file keeps playing.
    const auto status = std::filesystem::status(fsPath, ec);
    if (ec || !std::filesystem::exists(status))
        return false;

    Settings::instance().applyProfileForMedia(path, keepCurrentForNew);
    // Anything that is not a regular file gets the all-ones value that file_size itself returns on
    // error, so both cases fail the known-size test below.
    const uintmax_t size = std::filesystem::is_regular_file(status)
                               ? std::filesystem::file_size(fsPath, ec)
                               : static_cast<uintmax_t>(-1);
    const bool sizeKnown = !ec && size != static_cast<uintmax_t>(-1);
    // For example, a file named "clip.v2.mkv" has its last dot at index 7 and gets the label
    // "MKV".
    const std::wstring ext = extensionLabel(path);
    {
        std::lock_guard lock(m_mediaInfoMutex);
        m_currentPath = path;
        m_fileName = lastPathComponent(path);
        // A size that cannot be read shows as empty rather than as a wrong 0 KB.
        m_sizeText = sizeKnown ? formatSizeText(size) : L"";
        m_formatLabel = ext.empty() ? L"VIDEO" : ext;
        m_subtitleText.clear();
        setSubtitleTracksLocked({});
    }
    // The listing is done on the folder thread, so the folder list stays empty until that thread
    // answers.
    scanFolder(path);

    m_awaitingFileLoaded.store(true);
    m_openId.fetch_add(1);  // after the flag: see the end-of-file rule
    // A failed engine build gets another try with each file.
    m_engineAskOnFrame.store(true);
    m_playing.store(false);
    setKeepAwake(false);
    // Everything below is queued for the core in this order and answered by its events:
    // the interface thread does not wait for a core that may be waiting for a render.
    setAsyncFlag(m_mpv, "pause", true);
    const char* stopCmd[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, stopCmd);
    // The old file's ring frames and pacing are dropped, so no frame of the earlier file is picked
    // while the new one loads.
    forgetFrames();
    m_syncRule.interrupt();
    m_eofReported.store(false);
    // The time, size and rate readings are reset to zero so that readers see no values left over
    // from the previous file until the core reports new ones.
    m_timePos.store(0.0);
    m_duration.store(0.0);
    m_videoWidth.store(0);
    m_videoHeight.store(0);
    m_displayWidth.store(0);
    m_displayHeight.store(0);
    m_estimatedVfFps.store(0.0);

    // A node array with no entries clears any external audio files added for the previous file.
    mpv_node emptyList{};
    mpv_node_list noFiles{};
    emptyList.format = MPV_FORMAT_NODE_ARRAY;
    emptyList.u.list = &noFiles;
    mpv_set_property_async(m_mpv, 0, "audio-files", MPV_FORMAT_NODE, &emptyList);
    // A few seconds read ahead ride out a slow disk; each second more is held in memory
    // (two minutes of a film were about 120 MB).
    const std::pair<const char*, const char*> kPerFile[] = {
        {"http-header-fields", ""},           {"referrer", ""},
        {"demuxer-readahead-secs", "5"},      {"demuxer-max-bytes", "512MiB"},
        {"demuxer-max-back-bytes", "128MiB"}, {"cache-pause-initial", "no"},
    };
    for (const auto& [name, value] : kPerFile) {
        const char* text = value;
        mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_STRING, &text);
    }

    // The media flag is set before queueing the load so that play() below passes its check. If the
    // command cannot be queued, the flag and the load wait are rolled back.
    m_hasMedia.store(true);
    const std::string bytes = platform::encodeFileName(path);  // the name's exact bytes
    const char* load[] = {"loadfile", bytes.c_str(), "replace", nullptr};
    if (mpv_command_async(m_mpv, 0, load) < 0) {
        m_awaitingFileLoaded.store(false);
        m_hasMedia.store(false);
        return false;
    }
    // Mute, volume, speed and subtitle delay are set from the settings on each open. This also
    // undoes the mute that stop() leaves set.
    applyAudioSettings();
    play();
    invalidateWindow();
    return true;
}

void MpvBackend::stop() {
    if (!m_mpv)
        return;
    // Mute is set here and not cleared; only the next applyAudioSettings() restores it from the
    // settings.
    setAsyncFlag(m_mpv, "mute", true);
    m_awaitingFileLoaded.store(false);
    m_openId.fetch_add(1);
    m_hasMedia.store(false);
    m_playing.store(false);
    m_eofReported.store(false);
    setKeepAwake(false);
    const char* stopCmd[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, stopCmd);
    forgetFrames();
    m_syncRule.interrupt();
    // The lock is held to the end of the function, so the path, name and subtitle fields are
    // cleared together. The size and format texts are left as they were.
    std::lock_guard lock(m_mediaInfoMutex);
    m_currentPath.clear();
    m_fileName.clear();
    m_subtitleText.clear();
    setSubtitleTracksLocked({});
}

void MpvBackend::play() {
    if (!m_mpv || !m_hasMedia.load())
        return;
    // Playing after the end has been reported first restarts the file with an exact seek to 0.
    if (m_eofReported.exchange(false))
        seek(0.0, true);
    setAsyncFlag(m_mpv, "pause", false);
    m_playing.store(true);
    setKeepAwake(true);
}

void MpvBackend::pause() {
    if (!m_mpv)
        return;
    setAsyncFlag(m_mpv, "pause", true);
    m_playing.store(false);
    setKeepAwake(false);
}

void MpvBackend::seek(double seconds, bool exact) {
    if (!m_mpv || !m_hasMedia.load())
        return;
    const double target = clampSeekTarget(seconds, m_duration.load());
    m_eofReported.store(false);
    // The clamped target is stored at once, so a step planned right after this reads the new
    // position instead of the old one.
    m_timePos.store(target);
    {
        std::lock_guard lock(m_ringMutex);
        // Under the ring lock, the pacer and the last shown and compared frames are cleared, so a
        // Hold after the seek cannot show a picture from before it.
        m_pacer.seekReset();
        m_lastFrame = {};
        m_lastOriginal = {};
    }
    // The target is sent as text with four decimals, which is as fine as a tenth of a millisecond.
    const std::string when = platform::formatDouble(target, 4);
    const char* cmd[] = {"seek", when.c_str(), exact ? "absolute+exact" : "absolute+keyframes",
                         nullptr};
    mpv_command_async(m_mpv, 0, cmd);
}

void MpvBackend::step(double delta, bool byFrames) {
    if (!m_mpv || !m_hasMedia.load())
        return;
    // When paused, a frame step uses the core's own frame stepping and leaves the step state
    // untouched.
    if (byFrames && !m_playing.load()) {
        const char* cmd[] = {delta >= 0.0 ? "frame-step" : "frame-back-step", nullptr};
        mpv_command_async(m_mpv, 0, cmd);
        return;
    }
    if (byFrames)
        delta = (delta >= 0.0 ? 1.0 : -1.0) / std::max(24.0, sourceFps());
    const double now = monotonicSeconds();
    const StepPlan plan = planStep(delta, m_timePos.load(), m_duration.load(), m_stepTarget,
                                   m_lastStepTime, now, byFrames);
    m_stepTarget = plan.target;
    m_lastStepTime = now;
    seek(plan.target, plan.exact);
}

std::vector<std::wstring> MpvBackend::listFolderVideos(const std::wstring& path) {
    std::vector<std::wstring> files;
    std::error_code ec;
    // The video's own folder is listed. When that is not a directory, the result is the sorted
    // empty list.
    const std::filesystem::path folder = pathFromWide(path).parent_path();
    if (std::filesystem::is_directory(folder, ec)) {
        std::filesystem::directory_iterator it(folder, ec), end;
        // A listing that fails part-way keeps what it found; the open still goes ahead.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code fileEc;
            // Entries whose type cannot be read are skipped along with non-files.
            if (!it->is_regular_file(fileEc) || fileEc)
                continue;
            std::wstring full = wideFromPath(it->path());
            if (isVideoFile(full))
                files.push_back(std::move(full));
        }
    }
    return sortFolderOrder(std::move(files));
}

void MpvBackend::scanFolder(const std::wstring& path) {
    {
        std::lock_guard lock(m_mediaInfoMutex);
        // Both locks are taken one after the other, never nested here. The folder loop is the only
        // place that nests them, taking the folder lock before the media lock.
        m_folderFiles.clear();  // the old folder's list is not this file's
    }
    {
        std::lock_guard lock(m_folderMutex);
        m_folderRequest = path;
        // The id lets the folder thread spot that a newer request arrived while it was listing.
        m_folderRequestId += 1;
    }
    m_folderCv.notify_one();
}

void MpvBackend::folderScanLoop() {
    nameThisThread("playback/folder");
    for (;;) {
        std::wstring path;
        uint64_t id = 0;
        {
            std::unique_lock lock(m_folderMutex);
            m_folderCv.wait(lock, [this] { return m_quit.load() || !m_folderRequest.empty(); });
            if (m_quit.load())
                return;
            path = std::move(m_folderRequest);
            // A moved-from string has no guaranteed content, so it is cleared to keep the wait
            // condition false until the next request.
            m_folderRequest.clear();
            id = m_folderRequestId;
        }
        std::vector<std::wstring> files = listFolderVideos(path);
        std::lock_guard folderLock(m_folderMutex);
        // A listing whose id is no longer current is dropped without being stored.
        if (id != m_folderRequestId)
            continue;  // another file was opened meanwhile
        std::lock_guard lock(m_mediaInfoMutex);
        m_folderFiles = std::move(files);
    }
}

bool MpvBackend::openNextInFolder() {
    std::optional<std::wstring> entry;
    {
        std::lock_guard lock(m_mediaInfoMutex);
        // Only the neighbour is looked up under the lock. openFile() takes m_mediaInfoMutex
        // itself, so the open runs after the lock is released. With no neighbour, or no list yet,
        // the result is false.
        entry = folderNeighbour(m_folderFiles, m_currentPath, true);
    }
    return entry && openFile(*entry, true);
}

bool MpvBackend::openPreviousInFolder() {
    std::optional<std::wstring> entry;
    {
        std::lock_guard lock(m_mediaInfoMutex);
        entry = folderNeighbour(m_folderFiles, m_currentPath, false);
    }
    return entry && openFile(*entry, true);
}

void MpvBackend::applyAudioSettings() {
    if (!m_mpv)
        return;
    const Settings& settings = Settings::instance();
    setAsyncDouble(m_mpv, "volume", mpvVolume(settings.volume, settings.volumeBoost));
    setAsyncFlag(m_mpv, "mute", settings.isMuted);
    setAsyncDouble(m_mpv, "speed", playbackSpeedFactor(settings.speedIndex));
    setAsyncDouble(m_mpv, "sub-delay", settings.subtitleDelay);
}

void MpvBackend::selectSubtitleTrack(int trackId) {
    if (!m_mpv)
        return;
    // A positive id selects that track and turns off mpv's own drawing of it.
    if (trackId > 0) {
        int64_t id = trackId;
        mpv_set_property_async(m_mpv, 0, "sid", MPV_FORMAT_INT64, &id);
        setAsyncFlag(m_mpv, "sub-visibility", false);
        return;
    }
    // An id of zero or below turns subtitles off and clears the stored subtitle text.
    const char* no = "no";
    mpv_set_property_async(m_mpv, 0, "sid", MPV_FORMAT_STRING, &no);
    std::lock_guard lock(m_mediaInfoMutex);
    m_subtitleText.clear();
}
