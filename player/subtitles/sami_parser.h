#pragma once
// SAMI (.smi, .sami): SYNC start times in milliseconds and P paragraphs whose
// CLASS names a language stream; one cue list per class.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "player/subtitles/subtitle_track.h"

// Upper-cased class name -> its cues, classes in code-unit order; only classes
// with cues. Text outside classed paragraphs goes to "DEFAULT".
std::map<std::wstring, std::vector<SubtitleCue>> parseSami(std::wstring_view text);
// One block of markup as display text: BR tags become line breaks, other line
// breaks spaces, then the common markup cleaning.
std::wstring samiBlockText(std::wstring_view fragment);
// Value of attribute `lowerName` in one tag (quoted or bare, name in any
// case, not as the end of a longer word); empty when absent.
std::wstring samiAttribute(std::wstring_view tag, std::wstring_view lowerName);
