#pragma once
// Folders and stand-in programs for the updater's tests.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_bytes.h"

namespace updater_test {

using test_support::readFile;

inline void writeFile(const std::filesystem::path& path, const std::string& bytes,
                      std::filesystem::perms mode = std::filesystem::perms(0644)) {
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::permissions(path, mode, std::filesystem::perm_options::replace);
}

// A script that, when started, writes `mark` into its working folder.
inline std::string markingScript(const std::string& mark) {
    return "#!/bin/sh\necho started > " + mark + "\n";
}

}  // namespace updater_test
