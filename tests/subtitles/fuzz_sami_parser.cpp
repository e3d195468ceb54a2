// Fuzz entry point: subtitle file bytes decoded and read as SAMI.

#include <cstdint>

#include "player/subtitles/sami_parser.h"
#include "player/subtitles/subtitle_text.h"
#include "tests/subtitles/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = decodeFuzzInput(data, size);
    if (!text) {
        return 0;
    }
    for (const auto& [className, cues] : parseSami(*text)) {
        FUZZ_CHECK(!className.empty());
        FUZZ_CHECK(!cues.empty());
        checkCues(cues);
    }
    return 0;
}
