// Fuzz entry point: subtitle file bytes decoded and read as WebVTT.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_text.h"
#include "tests/subtitles/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = decodeFuzzInput(data, size);
    if (!text) {
        return 0;
    }
    const auto cues = parseWebVtt(*text);
    checkCues(cues);
    // Only a file that opens with the signature has cues.
    std::wstring_view body = *text;
    if (!body.empty() && body.front() == 0xFEFF) {
        body.remove_prefix(1);
    }
    FUZZ_CHECK(cues.empty() || body.substr(0, 6) == L"WEBVTT");
    for (const SubtitleCue& cue : cues) {
        FUZZ_CHECK(std::isfinite(cue.start) && std::isfinite(cue.end) && cue.start >= 0);
    }
    return 0;
}
