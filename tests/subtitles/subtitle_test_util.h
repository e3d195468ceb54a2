/*
 * Loads a named fixture from the subtitles folder under PLAYER_FIXTURES as raw bytes, or as text
 * through decodeSubtitleText. A missing file decodes to an empty string, so the failure shows up
 * as a cue-count mismatch.
 */
#pragma once
// Fixture reading shared by the subtitle tests.

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "player/subtitles/subtitle_text.h"

inline std::string readFixtureBytes(const std::string& name) {
    std::ifstream in(std::string(PLAYER_FIXTURES) + "/subtitles/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::wstring readFixtureText(const std::string& name) {
    const std::string bytes = readFixtureBytes(name);
    return decodeSubtitleText(bytes.data(), bytes.size()).value_or(std::wstring());
}
