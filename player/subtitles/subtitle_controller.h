#pragma once
// The subtitles of the current media: the track list (files beside the video,
// then embedded tracks, then files added later), the selected track, the
// automatic choice, the user's commands and the text handed to the overlay
// each frame. The main window owns one and forwards its subtitle members to it;
// everything runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "player/subtitles/embedded_subtitle_tracks.h"
#include "player/subtitles/subtitle_track.h"

class Settings;
class SubtitleLoader;

// What the subtitle file dialog is asked to show.
struct SubtitleFileDialogRequest {
    std::wstring title;
    std::vector<std::pair<std::wstring, std::wstring>> filters;  // (label, "*.a;*.b")
    std::wstring startFolder;                                    // "" for the dialog's own choice
};

// The main window's side. Empty functions are skipped.
struct SubtitleControllerHost {
    // False while the overlay does not exist: no text is looked up then.
    std::function<bool()> hasOverlay;
    std::function<void(std::optional<std::wstring>)> setOverlayText;
    std::function<void(std::wstring_view text, double seconds)> showToast;  // without icon
    std::function<void()> updateMenuChecks;
    std::function<void()> repaint;
    std::function<bool()> seekDragging;
    std::function<double()> seekDragFraction;  // 0..1
    std::function<void(bool)> setDialogOpen;
    // Shows the dialog modally; the chosen paths, empty when cancelled or failed.
    std::function<std::vector<std::wstring>(const SubtitleFileDialogRequest&)> pickFiles;
    // Files are read and parsed on a loader thread, which calls this (it may
    // only wake) when a result waits for applyFinishedLoads.
    std::function<void()> backgroundLoadReady;
};

// The playback backend as the controller reads it; installed once the backend
// exists. The two list/text readers copy under the backend's media-info lock.
struct SubtitleBackendView {
    std::function<bool()> hasMedia;
    std::function<bool()> isPlaying;
    std::function<double()> timePos;
    std::function<double()> duration;
    std::function<std::vector<EmbeddedSubtitleInfo>()> embeddedTracks;
    std::function<std::wstring()> embeddedText;
    std::function<std::wstring()> formatLabel;  // upper-case extension, "" before a file
    std::function<std::wstring()> currentPath;
    std::function<void(int32_t backendTrackId)> selectTrack;  // 0 deselects
    std::function<void()> play;
    std::function<void()> pause;
};

class SubtitleController {
public:
    static constexpr double kForceLookup = -999.0;
    static constexpr double kLookupStepSec = 0.04;

    SubtitleController(Settings& settings, SubtitleControllerHost host);
    ~SubtitleController();

    void setBackend(std::optional<SubtitleBackendView> backend);

    const std::vector<SubtitleTrack>& tracks() const { return m_tracks; }
    int32_t selectedIndex() const { return m_index; }  // -1 or a valid index
    double lastSubtitleTime() const { return m_lastTime; }
    // subtitleEnabled and a valid selection.
    bool hasActiveSubtitleTrack() const;

    // 0 without media; the dragged position while the seek bar is dragged;
    // else the playback position.
    double currentPosition() const;
    // Frame loop: applies finished loads, then looks the text up when media is
    // open and the position moved by 0.04 s or more since the last lookup.
    void updateForFrame();
    // Takes the tracks the loader finished: a rebuild overtaken by a newer one,
    // or a load for media no longer open, is dropped. Files added for the open
    // media stay through its later rebuilds. V or Shift+V pressed while the
    // first tracks load act once the loads are done.
    void applyFinishedLoads();
    // Loads given to the loader and not yet applied.
    bool loading() const { return !m_pending.empty(); }

    void rebuildSubtitleTracks(const std::wstring& mediaPath);
    void autoSelectSubtitleTrack();
    // An index outside the list switches subtitles off.
    void selectSubtitleTrack(int32_t index, bool announce);
    void addExternalSubtitleFiles(const std::vector<std::wstring>& paths, bool announce);
    void openSubtitleFileDialog();
    void refreshSubtitleNow();
    void updateSubtitleText(double t);
    void toggleSubtitles();
    void cycleSubtitleTrack();
    void cycleSubtitleSize();
    void cycleSubtitleBackground();
    void shiftSubtitleDelay(double deltaSec);
    void resetSubtitleDelay();

private:
    bool validIndex(int32_t index) const;
    void setSubtitlesEnabled(bool enabled);  // field, registry value, listeners
    void setOverlayText(std::optional<std::wstring> text);
    void toast(std::wstring_view text, double seconds);
    void menuChecks();
    void repaint();
    void backendSelect(int32_t backendTrackId);
    void finishRebuild(std::vector<SubtitleTrack> fileTracks);
    void finishAdd(std::vector<SubtitleTrack> loaded, bool announce);

    Settings& m_settings;
    SubtitleControllerHost m_host;
    std::optional<SubtitleBackendView> m_backend;

    std::vector<SubtitleTrack> m_tracks;
    int32_t m_index = -1;
    double m_lastTime = kForceLookup;

    void placeAddedTrack(SubtitleTrack& track, int32_t index);
    void runDeferredCommand();

    // Loads in flight. A rebuild supersedes earlier rebuilds; adds hold while
    // the media stays.
    struct PendingLoad {
        std::uint64_t generation;  // of rebuilds for a rebuild, of media for an add
        bool isRebuild;
        bool announce;
    };
    enum class Deferred { None, Toggle, Cycle };
    std::unique_ptr<SubtitleLoader> m_loader;
    std::uint64_t m_rebuildGeneration = 0;
    std::uint64_t m_mediaGeneration = 0;
    std::vector<SubtitleTrack> m_addedTracks;  // added for the open media, in order
    Deferred m_deferred = Deferred::None;
    std::wstring m_tracksMediaPath;  // the media the list was last rebuilt for
    std::uint64_t m_nextLoadTag = 1;
    std::vector<std::pair<std::uint64_t, PendingLoad>> m_pending;
};
