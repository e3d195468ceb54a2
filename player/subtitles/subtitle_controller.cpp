/*
 * Owns the current media's subtitle track list and the chosen track. rebuildSubtitleTracks and
 * addExternalSubtitleFiles hand the file reading to a background SubtitleLoader, each job recorded
 * in m_pending under a tag with a generation number. applyFinishedLoads, run from updateForFrame,
 * applies a result only while its generation is still current, so loads for replaced media are
 * dropped. The choice is kept in Settings as a track id, "off" or a language code, and
 * autoSelectSubtitleTrack reads it back. Overlay text is looked up when playback moves by
 * kLookupStepSec or on a forced refresh; embedded tracks get their text from the backend.
 */
#include "player/subtitles/subtitle_controller.h"

#include <algorithm>
#include <cmath>

#include "player/core/localization.h"
#include "player/core/playback_options.h"
#include "player/core/settings.h"
#include "player/subtitles/subtitle_discovery.h"
#include "player/subtitles/subtitle_language.h"
#include "player/subtitles/subtitle_loader.h"

namespace {

// String ids of the subtitle toasts and the dialog title.
constexpr int kTextUnreadable = 300;
constexpr int kTextNoSubtitles = 301;
constexpr int kTextOff = 302;
constexpr int kTextTrack = 303;
constexpr int kTextSize = 304;
constexpr int kTextStyle = 305;
constexpr int kTextEarlier = 306;
constexpr int kTextSync = 307;
constexpr int kTextLater = 308;
constexpr int kTextSyncReset = 309;
constexpr int kTextSyncZero = 310;
constexpr int kTextDialogTitle = 69;

constexpr double kToastCommandSec = 1.4;
constexpr double kToastAddedSec = 1.8;
constexpr double kToastOffSec = 1.2;
constexpr double kToastNoTracksToggleSec = 1.8;
constexpr double kToastNoTracksCycleSec = 1.5;
constexpr double kToastSettingSec = 1.3;

constexpr int kSubtitleSizeCount = 4;
constexpr int kSubtitleBackgroundCount = 2;

// Copies the localized string so it outlives the lookup.
std::wstring text(int id) {
    return std::wstring(localizedText(id));
}

// Only '/' separators are considered: "/a/b.mkv" gives "/a", "/b.mkv" gives "/", and a bare name
// gives empty, which leaves the dialog without a start folder.
std::wstring parentFolder(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        return {};
    }
    return slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

}  // namespace

SubtitleController::SubtitleController(Settings& settings, SubtitleControllerHost host)
    : m_settings(settings),
      m_host(std::move(host)),
      m_loader(std::make_unique<SubtitleLoader>([wake = m_host.backgroundLoadReady] {
          // The loader's callback holds its own copy of the host's backgroundLoadReady function
          // and calls it only when that function is set.
          if (wake) {
              wake();
          }
      })) {}

SubtitleController::~SubtitleController() = default;

void SubtitleController::applyFinishedLoads() {
    if (m_pending.empty()) {
        return;
    }
    // Results whose tag is not pending are discarded.
    for (SubtitleLoader::Result& result : m_loader->takeResults()) {
        const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                     [&](const auto& p) { return p.first == result.tag; });
        if (it == m_pending.end()) {
            continue;
        }
        const PendingLoad load = it->second;
        m_pending.erase(it);
        // A rebuild result applies only if no newer rebuild has started, and an add result only if
        // the media has not changed since it was submitted. For example, a rebuild submitted at
        // generation 3 is dropped once generation 4 exists.
        if (load.isRebuild && load.generation == m_rebuildGeneration) {
            finishRebuild(std::move(result.tracks));
        } else if (!load.isRebuild && load.generation == m_mediaGeneration) {
            finishAdd(std::move(result.tracks), load.announce);
        }
    }
    // A deferred toggle or cycle waits until every pending load has finished, then runs once.
    if (m_pending.empty()) {
        runDeferredCommand();
    }
}

void SubtitleController::runDeferredCommand() {
    const Deferred command = m_deferred;
    // The command is cleared before it runs, so it runs at most once.
    m_deferred = Deferred::None;
    if (command == Deferred::Toggle) {
        toggleSubtitles();
    } else if (command == Deferred::Cycle) {
        cycleSubtitleTrack();
    }
}

void SubtitleController::setBackend(std::optional<SubtitleBackendView> backend) {
    m_backend = std::move(backend);
}

bool SubtitleController::validIndex(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_tracks.size();
}

bool SubtitleController::hasActiveSubtitleTrack() const {
    return m_settings.subtitleEnabled && validIndex(m_index);
}

double SubtitleController::currentPosition() const {
    if (!m_backend || !m_backend->hasMedia || !m_backend->hasMedia()) {
        return 0.0;
    }
    // While the seek bar is dragged, the position is the drag fraction of the duration, so
    // subtitles follow the thumb: 0.25 of 3600 s gives 900 s.
    if (m_host.seekDragging && m_host.seekDragging()) {
        const double duration = m_backend->duration ? m_backend->duration() : 0.0;
        const double fraction = m_host.seekDragFraction ? m_host.seekDragFraction() : 0.0;
        return std::max(duration, 0.0) * fraction;
    }
    return m_backend->timePos ? m_backend->timePos() : 0.0;
}

void SubtitleController::updateForFrame() {
    applyFinishedLoads();
    if (!m_backend || !m_backend->hasMedia || !m_backend->hasMedia()) {
        return;
    }
    const double t = currentPosition();
    // The lookup is skipped until the time has moved by at least kLookupStepSec, in either
    // direction, since the last one.
    if (std::abs(t - m_lastTime) >= kLookupStepSec) {
        m_lastTime = t;
        updateSubtitleText(t);
    }
}

void SubtitleController::setSubtitlesEnabled(bool enabled) {
    m_settings.subtitleEnabled = enabled;
    writeSettingDword(setting_names::kSubtitleEnabled, enabled ? 1 : 0);
    m_settings.notifyListeners();
}

void SubtitleController::setOverlayText(std::optional<std::wstring> value) {
    if (m_host.setOverlayText) {
        m_host.setOverlayText(std::move(value));
    }
}

void SubtitleController::toast(std::wstring_view value, double seconds) {
    if (m_host.showToast) {
        m_host.showToast(value, seconds);
    }
}

void SubtitleController::menuChecks() {
    if (m_host.updateMenuChecks) {
        m_host.updateMenuChecks();
    }
}

void SubtitleController::repaint() {
    if (m_host.repaint) {
        m_host.repaint();
    }
}

void SubtitleController::backendSelect(int32_t backendTrackId) {
    if (m_backend && m_backend->selectTrack) {
        m_backend->selectTrack(backendTrackId);
    }
}

void SubtitleController::rebuildSubtitleTracks(const std::wstring& mediaPath) {
    // Every rebuild bumps this generation, so only the newest rebuild's result is ever applied.
    ++m_rebuildGeneration;
    // Other media: nothing of the old list stays, nor loads for it. The same
    // media again (its embedded tracks arrived): the list in use, with the files
    // added to it, stays until the new one is ready.
    if (mediaPath != m_tracksMediaPath || m_mediaGeneration == 0) {
        // Bumping the media generation makes pending file additions for the old media stale.
        ++m_mediaGeneration;
        m_tracks.clear();
        m_addedTracks.clear();
        m_index = -1;
        m_lastTime = kForceLookup;
        m_deferred = Deferred::None;
        setOverlayText(std::nullopt);
    }
    m_tracksMediaPath = mediaPath;
    const std::uint64_t tag = m_nextLoadTag++;
    // The entry holds the generation, whether the job is a rebuild, and whether to announce;
    // rebuilds never announce.
    m_pending.push_back({tag, {m_rebuildGeneration, true, false}});
    m_loader->submit(tag, [path = mediaPath] { return discoverExternalSubtitleTracks(path); });
}

namespace {

// Two tracks with the same label and the same cue count are treated as one and the same.
bool sameContent(const SubtitleTrack& a, const SubtitleTrack& b) {
    return a.label == b.label && a.cues.size() == b.cues.size();
}

}  // namespace

// An added file's tracks take the list's length when they arrive, and the next
// free index when that is taken, so no two tracks share an identifier.
void SubtitleController::placeAddedTrack(SubtitleTrack& track, int32_t index) {
    auto taken = [&](const std::string& id) {
        return std::any_of(m_tracks.begin(), m_tracks.end(),
                           [&](const SubtitleTrack& t) { return t.id == id; });
    };
    // If the id at this index is taken, the following indexes are tried in turn until no listed
    // track has that id.
    std::string id = externalTrackIdWithIndex(track.id, index);
    while (taken(id)) {
        id = externalTrackIdWithIndex(track.id, ++index);
    }
    track.id = std::move(id);
}

void SubtitleController::finishRebuild(std::vector<SubtitleTrack> fileTracks) {
    // The list is rebuilt in a fixed order: folder-discovered files, then embedded tracks, then
    // files added earlier for this media.
    m_tracks = std::move(fileTracks);
    if (m_backend && m_backend->embeddedTracks) {
        const std::vector<EmbeddedSubtitleInfo> embedded = m_backend->embeddedTracks();
        if (!embedded.empty()) {
            std::wstring format =
                m_backend->formatLabel ? m_backend->formatLabel() : std::wstring();
            const std::wstring suffix =
                L"Embedded " + (format.empty() ? std::wstring(L"MPV") : format);
            for (SubtitleTrack& track : buildEmbeddedSubtitleTracks(embedded, suffix)) {
                m_tracks.push_back(std::move(track));
            }
        }
    }
    // Files added for this media follow; one the folder now gives itself is not repeated.
    std::vector<SubtitleTrack> added;
    for (SubtitleTrack& track : m_addedTracks) {
        const bool listed =
            std::any_of(m_tracks.begin(), m_tracks.end(),
                        [&](const SubtitleTrack& t) { return sameContent(t, track); });
        // An added file that already appears, for example because the folder scan now finds it, is
        // dropped from m_addedTracks.
        if (!listed) {
            if (std::any_of(m_tracks.begin(), m_tracks.end(),
                            [&](const SubtitleTrack& t) { return t.id == track.id; })) {
                // The track is renumbered only when its id collides with a listed one.
                placeAddedTrack(track, static_cast<int32_t>(m_tracks.size()));
            }
            // The copy into m_tracks must come before the move into `added`.
            m_tracks.push_back(track);
            added.push_back(std::move(track));
        }
    }
    m_addedTracks = std::move(added);
    // Backend track 0 is sent when no track is active; only ids above 0 are real embedded tracks.
    autoSelectSubtitleTrack();
    if (m_backend) {
        backendSelect(
            hasActiveSubtitleTrack() ? m_tracks[static_cast<size_t>(m_index)].backendTrackId : 0);
    }
    m_lastTime = kForceLookup;
    updateSubtitleText(currentPosition());
    repaint();
}

void SubtitleController::autoSelectSubtitleTrack() {
    if (m_tracks.empty()) {
        m_index = -1;
        setOverlayText(std::nullopt);
        return;
    }
    const std::string& choice = m_settings.subtitleChoice;
    // "off" keeps the list but clears the index and disables subtitles.
    if (choice == "off") {
        m_index = -1;
        setSubtitlesEnabled(false);
        return;
    }
    auto firstWhere = [&](auto&& predicate) -> int32_t {
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            if (predicate(m_tracks[i])) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    };
    auto isFile = [](const SubtitleTrack& t) { return t.kind == SubtitleTrack::kKindFile; };
    int32_t found = -1;
    // Preference order: exact id, then language code, then a Korean file, any Korean track, an
    // English file, any English track, any file, and finally the first track. For an empty choice
    // with tracks [embedded Korean, English file], the embedded Korean track at index 0 wins.
    if (!choice.empty()) {
        found = firstWhere([&](const SubtitleTrack& t) { return t.id == choice; });
        if (found < 0) {
            found = firstWhere([&](const SubtitleTrack& t) { return t.languageCode == choice; });
        }
    }
    if (found < 0) {
        found = firstWhere(
            [&](const SubtitleTrack& t) { return isFile(t) && isKoreanSubtitleTrack(t); });
    }
    if (found < 0) {
        found = firstWhere([](const SubtitleTrack& t) { return isKoreanSubtitleTrack(t); });
    }
    if (found < 0) {
        found = firstWhere(
            [&](const SubtitleTrack& t) { return isFile(t) && isEnglishSubtitleTrack(t); });
    }
    if (found < 0) {
        found = firstWhere([](const SubtitleTrack& t) { return isEnglishSubtitleTrack(t); });
    }
    if (found < 0) {
        found = firstWhere(isFile);
    }
    // A non-empty list always ends with a valid index here, but subtitleEnabled is left unchanged.
    m_index = found < 0 ? 0 : found;
}

void SubtitleController::selectSubtitleTrack(int32_t index, bool announce) {
    // A valid index selects that track. Any other value, such as -1 from cycling past the end,
    // turns subtitles off and stores "off".
    if (validIndex(index)) {
        m_index = index;
        const SubtitleTrack& track = m_tracks[static_cast<size_t>(index)];
        setSubtitlesEnabled(true);
        // Storing the track id lets the first rule of autoSelectSubtitleTrack pick the same track
        // again later.
        m_settings.subtitleChoice = track.id;
        m_settings.captureProfile();
        backendSelect(track.backendTrackId);
        refreshSubtitleNow();
        menuChecks();
        if (announce) {
            toast(formatLocalized(kTextTrack, track.label.c_str()), kToastCommandSec);
        }
        return;
    }
    m_index = -1;
    setSubtitlesEnabled(false);
    m_settings.subtitleChoice = "off";
    m_settings.captureProfile();
    backendSelect(0);
    setOverlayText(std::nullopt);
    menuChecks();
    if (announce) {
        toast(text(kTextOff), kToastOffSec);
    }
    repaint();
}

void SubtitleController::addExternalSubtitleFiles(const std::vector<std::wstring>& paths,
                                                  bool announce) {
    if (paths.empty()) {
        return;
    }
    std::wstring videoStem;
    if (m_backend && m_backend->currentPath) {
        const std::wstring current = m_backend->currentPath();
        if (!current.empty()) {
            videoStem = fileNameStem(current);
        }
    }
    // Each file's index counts the tracks loaded before it; the list's length is
    // added when the tracks arrive (finishAdd), as the list may still be loading.
    auto load = [paths, videoStem] {
        std::vector<SubtitleTrack> loaded;
        for (const std::wstring& path : paths) {
            for (SubtitleTrack& track :
                 loadSubtitleFile(path, static_cast<int32_t>(loaded.size()), videoStem)) {
                loaded.push_back(std::move(track));
            }
        }
        return loaded;
    };
    const std::uint64_t tag = m_nextLoadTag++;
    // Tied to the media generation, so the result is dropped if other media was opened meanwhile.
    m_pending.push_back({tag, {m_mediaGeneration, false, announce}});
    m_loader->submit(tag, std::move(load));
}

void SubtitleController::finishAdd(std::vector<SubtitleTrack> loaded, bool announce) {
    // Placement adds this length to each track's index within its batch. With 3 listed tracks, a
    // loaded track with index 1 goes to 4, or the next free index.
    const auto base = static_cast<int32_t>(m_tracks.size());
    int32_t toSelect = -1;
    for (SubtitleTrack& track : loaded) {
        int32_t present = -1;
        for (size_t i = 0; i < m_tracks.size(); ++i) {
            if (sameContent(m_tracks[i], track)) {
                present = static_cast<int32_t>(i);
                break;
            }
        }
        // A track that is already listed is not added again, but the first loaded track, new or
        // already present, is still the one selected.
        if (present < 0) {
            placeAddedTrack(track, base + externalTrackIndex(track.id));
            m_addedTracks.push_back(track);
            m_tracks.push_back(std::move(track));
            present = static_cast<int32_t>(m_tracks.size()) - 1;
        }
        if (toSelect < 0) {
            toSelect = present;
        }
    }
    if (toSelect >= 0) {
        setSubtitlesEnabled(true);
        // The selection is made silently; the toast below uses the longer duration for added
        // files.
        selectSubtitleTrack(toSelect, false);
        if (announce) {
            toast(
                formatLocalized(kTextTrack, m_tracks[static_cast<size_t>(toSelect)].label.c_str()),
                kToastAddedSec);
        }
    } else if (announce) {
        // Nothing could be read from the chosen files.
        toast(text(kTextUnreadable), kToastAddedSec);
    }
}

void SubtitleController::openSubtitleFileDialog() {
    // Playback pauses during the dialog and resumes afterwards only if it was playing before.
    const bool wasPlaying = m_backend && m_backend->isPlaying && m_backend->isPlaying();
    if (wasPlaying && m_backend->pause) {
        m_backend->pause();
    }
    if (m_host.setDialogOpen) {
        m_host.setDialogOpen(true);
    }
    SubtitleFileDialogRequest request;
    request.title = text(kTextDialogTitle);
    request.filters = {
        {L"Subtitle Files (*.srt;*.vtt;*.smi;*.sami;*.ass;*.ssa;*.sub)",
         L"*.srt;*.vtt;*.smi;*.sami;*.ass;*.ssa;*.sub"},
        {L"All Files (*.*)", L"*.*"},
    };
    if (m_backend && m_backend->currentPath) {
        const std::wstring current = m_backend->currentPath();
        if (!current.empty()) {
            request.startFolder = parentFolder(current);
        }
    }
    std::vector<std::wstring> paths;
    if (m_host.pickFiles) {
        paths = m_host.pickFiles(request);
    }
    if (m_host.setDialogOpen) {
        m_host.setDialogOpen(false);
    }
    if (!paths.empty()) {
        addExternalSubtitleFiles(paths, true);
    }
    if (wasPlaying && m_backend && m_backend->play) {
        m_backend->play();
    }
}

void SubtitleController::refreshSubtitleNow() {
    m_lastTime = kForceLookup;
    updateSubtitleText(currentPosition());
    repaint();
}

void SubtitleController::updateSubtitleText(double t) {
    if (!m_host.hasOverlay || !m_host.hasOverlay()) {
        return;
    }
    if (!hasActiveSubtitleTrack()) {
        setOverlayText(std::nullopt);
        return;
    }
    const SubtitleTrack& track = m_tracks[static_cast<size_t>(m_index)];
    // Embedded tracks show the backend's current text. File tracks are looked up at t minus the
    // delay, so with a delay of +0.5 at t = 10 the cue active at 9.5 s shows, and subtitles appear
    // later.
    if (track.backendTrackId > 0 && m_backend) {
        // The backend applies the sync offset to embedded text itself.
        std::wstring embedded =
            m_backend->embeddedText ? m_backend->embeddedText() : std::wstring();
        setOverlayText(embedded.empty() ? std::nullopt
                                        : std::optional<std::wstring>(std::move(embedded)));
        return;
    }
    setOverlayText(track.activeTextAt(t - m_settings.subtitleDelay));
}

void SubtitleController::toggleSubtitles() {
    // With an empty list still loading, the toggle is replayed once all loads have finished.
    if (m_tracks.empty() && loading()) {
        m_deferred = Deferred::Toggle;
        return;
    }
    if (m_tracks.empty()) {
        toast(text(kTextNoSubtitles), kToastNoTracksToggleSec);
        return;
    }
    // Turning off keeps m_index, so the next toggle on re-enables the same track.
    if (m_settings.subtitleEnabled && m_index >= 0) {
        m_settings.setSubtitleEnabled(false);
        m_settings.subtitleChoice = "off";
        m_settings.captureProfile();
        backendSelect(0);
        refreshSubtitleNow();
        menuChecks();
        toast(text(kTextOff), kToastOffSec);
        return;
    }
    // From "off", the choice becomes "ko", which autoSelectSubtitleTrack can match by language
    // code if it has to choose a track.
    if (m_settings.subtitleChoice == "off") {
        m_settings.subtitleChoice = "ko";
        m_settings.captureProfile();
    }
    if (!validIndex(m_index)) {
        autoSelectSubtitleTrack();
    }
    setSubtitlesEnabled(true);
    // m_index is valid here: either it already was, or autoSelectSubtitleTrack set it from a
    // non-empty list.
    const SubtitleTrack& track = m_tracks[static_cast<size_t>(m_index)];
    m_settings.subtitleChoice = track.id;
    m_settings.captureProfile();
    backendSelect(track.backendTrackId);
    toast(formatLocalized(kTextTrack, track.label.c_str()), kToastCommandSec);
    refreshSubtitleNow();
    menuChecks();
}

void SubtitleController::cycleSubtitleTrack() {
    if (m_tracks.empty() && loading()) {
        m_deferred = Deferred::Cycle;
        return;
    }
    if (m_tracks.empty()) {
        toast(text(kTextNoSubtitles), kToastNoTracksCycleSec);
        return;
    }
    if (m_settings.subtitleEnabled && m_index >= 0) {
        const int32_t next = m_index + 1;
        // With 3 tracks, cycling goes 0, 1, 2, off, then back to 0 through the branch below.
        selectSubtitleTrack(static_cast<size_t>(next) >= m_tracks.size() ? -1 : next, true);
        return;
    }
    selectSubtitleTrack(0, true);
}

void SubtitleController::cycleSubtitleSize() {
    // Wraps around, so the last size goes back to the first.
    const int next = (static_cast<int>(m_settings.subtitleFontSize) + 1) % kSubtitleSizeCount;
    m_settings.subtitleFontSize = static_cast<SubtitleSize>(next);
    writeSettingDword(setting_names::kSubtitleFontSize, static_cast<uint32_t>(next));
    m_settings.notifyListeners();
    refreshSubtitleNow();
    menuChecks();
    toast(formatLocalized(kTextSize, subtitleSizeLabel(m_settings.subtitleFontSize).c_str()),
          kToastSettingSec);
}

void SubtitleController::cycleSubtitleBackground() {
    const int next =
        (static_cast<int>(m_settings.subtitleBackgroundStyle) + 1) % kSubtitleBackgroundCount;
    m_settings.subtitleBackgroundStyle = static_cast<SubtitleBackground>(next);
    writeSettingDword(setting_names::kSubtitleBackgroundStyle, static_cast<uint32_t>(next));
    m_settings.notifyListeners();
    refreshSubtitleNow();
    menuChecks();
    toast(formatLocalized(kTextStyle,
                          subtitleBackgroundLabel(m_settings.subtitleBackgroundStyle).c_str()),
          kToastSettingSec);
}

void SubtitleController::shiftSubtitleDelay(double deltaSec) {
    // Rounds to tenths of a second so repeated steps do not pile up float error: 0.3 + 0.1 gives
    // exactly 0.4.
    const double value = std::round((m_settings.subtitleDelay + deltaSec) * 10.0) / 10.0;
    m_settings.setSubtitleDelay(value);
    refreshSubtitleNow();
    // The toast shows the delay as Settings holds it after the set.
    const double now = m_settings.subtitleDelay;
    // A delay under 0.01 s in size is reported as zero.
    if (std::abs(now) < 0.01) {
        toast(text(kTextSyncZero), kToastSettingSec);
        return;
    }
    const std::wstring direction = text(now > 0 ? kTextLater : kTextEarlier);
    toast(formatLocalized(kTextSync, now, direction.c_str()), kToastSettingSec);
}

void SubtitleController::resetSubtitleDelay() {
    m_settings.setSubtitleDelay(0.0);
    refreshSubtitleNow();
    toast(text(kTextSyncReset), kToastSettingSec);
}
