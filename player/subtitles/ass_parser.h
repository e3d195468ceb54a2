#pragma once
// ASS/SSA: the Dialogue lines of the [Events] section as plain-text cues;
// styles, positions, layers and effects are not kept.

#include <string>
#include <string_view>
#include <vector>

#include "player/subtitles/subtitle_track.h"

// Cues in file order (unsorted); each has a non-empty cleaned text and end > start.
std::vector<SubtitleCue> parseAss(std::wstring_view text);
// Comma-separated fields; after maxSplits commas the rest is one last field,
// commas included. Fields before the last are trimmed, the last is not.
std::vector<std::wstring> splitAssFields(std::wstring_view text, int maxSplits);
// A Dialogue text field for display: override blocks removed, \N \n as line
// breaks, \h as a space, then the common markup cleaning.
std::wstring cleanAssText(std::wstring_view text);
