#pragma once
// Subtitle files that belong to a video (its folder and the usual subtitle
// subfolders) and the loading of one file into tracks. Synchronous; each file
// is read whole with a few large reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/subtitles/subtitle_track.h"

// Files above this size are not read.
inline constexpr std::uint64_t kMaxSubtitleFileBytes = 64ull * 1024 * 1024;

// True for a path whose extension is srt, vtt, smi, sami, ass or ssa (any case).
bool isSubtitleFile(std::wstring_view path);
// The last path component without its extension ("Movie" for "/a/Movie.mkv";
// ".hidden" keeps its dot).
std::wstring fileNameStem(std::wstring_view path);
// Tracks of every matching file beside the video, in natural file-name order.
std::vector<SubtitleTrack> discoverExternalSubtitleTracks(std::wstring_view videoPath);
// Zero, one or (SAMI with several classes) more tracks of one file; `index`
// enters the identifiers, `videoStem` is cut off before the language guess.
std::vector<SubtitleTrack> loadSubtitleFile(std::wstring_view path, int32_t index,
                                            std::wstring_view videoStem);
// The index an external track's identifier ("ext:<index>:..." or
// "ext:<index>_<class>:...") holds, 0 for other identifiers; and the identifier
// with another index (others unchanged).
int32_t externalTrackIndex(std::string_view id);
std::string externalTrackIdWithIndex(std::string_view id, int32_t index);
