#pragma once
// Subtitle streams inside the media, as the playback backend lists them, turned
// into tracks without cues (their text comes from the backend while selected).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/subtitles/subtitle_track.h"

// What this subsystem uses of one of the backend's EmbeddedSubtitleTrack
// records; kept apart so that subtitles need not link the playback library.
struct EmbeddedSubtitleInfo {
    int32_t id = 0;      // libmpv's track id; only ids above 0 are real tracks
    std::string lang;    // libmpv's language tag, possibly empty
    std::wstring title;  // possibly empty
};

// Copies id, lang and title of any record list (the backend's track list).
template <class Records>
std::vector<EmbeddedSubtitleInfo> toEmbeddedSubtitleInfo(const Records& records) {
    std::vector<EmbeddedSubtitleInfo> out;
    out.reserve(records.size());
    for (const auto& record : records) {
        out.push_back({static_cast<int32_t>(record.id), record.lang, record.title});
    }
    return out;
}

// One track per record with an id above 0, in order; labels end with
// " (" + labelSuffix + ")" ("내장" when the suffix is empty).
std::vector<SubtitleTrack> buildEmbeddedSubtitleTracks(
    const std::vector<EmbeddedSubtitleInfo>& embedded, std::wstring_view labelSuffix);
template <class Records>
std::vector<SubtitleTrack> buildEmbeddedSubtitleTracks(const Records& records,
                                                       std::wstring_view labelSuffix) {
    return buildEmbeddedSubtitleTracks(toEmbeddedSubtitleInfo(records), labelSuffix);
}
