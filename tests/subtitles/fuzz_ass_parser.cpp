// Fuzz entry point: subtitle file bytes decoded and read as ASS/SSA.

#include <cstdint>

#include "player/subtitles/ass_parser.h"
#include "player/subtitles/subtitle_text.h"
#include "tests/subtitles/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = decodeFuzzInput(data, size);
    if (!text) {
        return 0;
    }
    checkCues(parseAss(*text));
    return 0;
}
