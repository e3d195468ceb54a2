#pragma once
// Output bounds every subtitle fuzz target asserts: a fault aborts, so the
// replay run and libFuzzer both see it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/subtitles/subtitle_text.h"
#include "player/subtitles/subtitle_track.h"
#include "tests/support/fuzz_check.h"

// Larger inputs only cost time; every shape of fault shows well below this.
constexpr std::size_t kFuzzMaxInputBytes = 1u << 20;

inline bool isTrimmedEdge(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xFEFF;
}

// Non-empty text of non-empty lines, no CR, no edge blanks, end after start.
inline void checkCues(const std::vector<SubtitleCue>& cues) {
    for (const SubtitleCue& cue : cues) {
        FUZZ_CHECK(!cue.text.empty());
        FUZZ_CHECK(cue.end > cue.start);
        FUZZ_CHECK(cue.text.find(L'\r') == std::wstring::npos);
        FUZZ_CHECK(cue.text.find(L"\n\n") == std::wstring::npos);
        FUZZ_CHECK(!isTrimmedEdge(cue.text.front()) && !isTrimmedEdge(cue.text.back()));
    }
}

// The decoded text of a fuzz input, or nothing (too large, or not decodable: only an empty
// input may fail to decode).
inline std::optional<std::wstring> decodeFuzzInput(const std::uint8_t* data, std::size_t size) {
    if (size > kFuzzMaxInputBytes)
        return std::nullopt;
    auto text = decodeSubtitleText(reinterpret_cast<const char*>(data), size);
    if (!text)
        FUZZ_CHECK(size == 0);
    return text;
}
