#pragma once
// Language codes of subtitle tracks: the nine two-letter codes "ko", "en",
// "ja", "zh", "es", "de", "fr", "pt", "ru", or "" when none is known.

#include <string>
#include <string_view>

class SubtitleTrack;

// A language tag (ISO 639 code, English or Korean name, "xx-YY") as one of the
// nine codes, or "".
std::string normalizeLanguageCode(std::string_view tag);
// The name to show for a code; codes outside the nine in capitals; "" for "".
std::wstring languageDisplayName(std::string_view code);
// "ko", "en", "ja", "zh" or "" from a SAMI class name such as KRCC or ENCC.
std::string samiClassLanguage(std::wstring_view className);
// The last language token of a subtitle file stem after the video's stem.
std::string subtitleLanguageFromFileName(std::wstring_view subtitleStem,
                                         std::wstring_view videoStem);
// By language code, else by the markers in the label.
bool isKoreanSubtitleTrack(const SubtitleTrack& track);
bool isEnglishSubtitleTrack(const SubtitleTrack& track);
