// Fuzz entry point: subtitle file bytes decoded and read as SRT and as WebVTT.

#include <cstdint>

#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_text.h"
#include "tests/subtitles/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kFuzzMaxInputBytes) {
        return 0;
    }
    const auto text = decodeSubtitleText(reinterpret_cast<const char*>(data), size);
    if (!text) {
        FUZZ_CHECK(size == 0);
        return 0;
    }
    checkCues(parseSrt(*text));
    checkCues(parseWebVtt(*text));
    return 0;
}
