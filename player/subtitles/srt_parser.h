#pragma once
// SRT and WebVTT cue lists, and the timestamp reading shared with ASS/SSA.
// Tolerant: what cannot be read is skipped, never an error.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "player/subtitles/subtitle_track.h"

// "h:m:s" or "m:s" in seconds; comma or point before the fraction; fields
// unlimited. The timestamp ends where a field's number ends ("00:01.000line:4"
// is 1 s). nullopt for any other count of parts or a part without a number.
[[nodiscard]] std::optional<double> parseSubtitleTimestamp(std::wstring_view text);
// "start --> end [settings]" as (start, end) seconds, in either order.
[[nodiscard]] std::optional<std::pair<double, double>> parseCueTiming(std::wstring_view line);

// Cues in file order (unsorted); each has a non-empty cleaned text and end > start.
// A line that reads whole as a timing line starts a cue even without the
// blank line before it.
std::vector<SubtitleCue> parseSrt(std::wstring_view text);
// WebVTT: nothing without the "WEBVTT" signature line; timestamps and the
// timing line follow that format's strict rules, and a line with an arrow
// ends a cue's text.
std::vector<SubtitleCue> parseWebVtt(std::wstring_view text);
