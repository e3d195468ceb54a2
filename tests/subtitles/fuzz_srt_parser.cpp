// Fuzz entry point: subtitle file bytes decoded and read as SRT.

#include <cstdint>

#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_text.h"
#include "tests/subtitles/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = decodeFuzzInput(data, size);
    if (!text) {
        return 0;
    }
    checkCues(parseSrt(*text));
    return 0;
}
