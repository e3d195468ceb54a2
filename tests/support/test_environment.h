#pragma once
// Private per-user folders for test programs, so that no test reads or writes
// the machine's real home.

#include <filesystem>
#include <string>

namespace test_support {

// Points HOME at `root`, XDG_CONFIG_HOME at root/config and XDG_DATA_HOME at root/data.
void pointUserFoldersAt(const std::filesystem::path& root);

// Makes <temp>/<prefix>_<pid> with a 0700 "runtime" folder, points the user folders
// (and XDG_RUNTIME_DIR) there and LANG at C. Returns the folder; the caller removes it.
std::filesystem::path usePrivateUserFolders(const std::string& prefix);

// A fresh folder from mkdtemp under $TMPDIR (when absolute) or /tmp, named
// <name>.XXXXXX; the bare pattern when mkdtemp failed.
std::filesystem::path makeTemporaryFolder(const std::string& name);

}  // namespace test_support
