#pragma once
// Media clips made with ffmpeg at test time.

#include <string>
#include <vector>

namespace test_support {

// Runs "ffmpeg -nostdin -loglevel error -y <args>" (no shell); true when it exited with 0.
bool runFfmpeg(const std::vector<std::string>& args);

}  // namespace test_support
