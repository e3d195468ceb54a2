#pragma once
// Timed subtitle text and the tracks that hold it. Times are seconds from the
// start of the media; a cue shows from start to end, both inclusive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SubtitleCue {
    double start = 0.0;
    double end = 0.0;
    std::wstring text;  // lines joined by '\n'
};

// One subtitle source of the current media: a file (kind 0) or an embedded
// stream of the media (kind 1, no cues; its text comes from the backend).
// Immutable after construction; cues are kept sorted by (start, end).
class SubtitleTrack {
public:
    static constexpr int32_t kKindFile = 0;
    static constexpr int32_t kKindEmbedded = 1;

    SubtitleTrack(std::string id, std::wstring label, std::string languageCode, int32_t kind,
                  std::vector<SubtitleCue> cues, int32_t backendTrackId);

    // Text of the cues covering t, joined by '\n' (each distinct text once), or
    // nullopt when none does. Looks only at the seven cues ending at the last
    // one starting at or before t.
    [[nodiscard]] std::optional<std::wstring> activeTextAt(double t) const;

    std::string id;  // stored as the subtitle choice; compared byte for byte
    std::wstring label;
    std::string languageCode;  // "" when unknown
    int32_t kind = kKindFile;
    std::vector<SubtitleCue> cues;
    int32_t backendTrackId = 0;  // libmpv track id of an embedded track, else 0
};
