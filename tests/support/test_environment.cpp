/*
 * Redirects HOME and the XDG variables with setenv, so that code under test reads and writes a
 * private tree. Also makes unique temporary folders with mkdtemp.
 */
#include "test_environment.h"

#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace test_support {

void pointUserFoldersAt(const fs::path& root) {
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
}

fs::path usePrivateUserFolders(const std::string& prefix) {
    // The pid in the name keeps concurrent test programs apart: prefix "ui" with pid 4242 gives
    // <temp>/ui_4242.
    const fs::path root = fs::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()));
    fs::create_directories(root / "runtime");
    // owner_all sets the runtime folder's mode to 0700.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    pointUserFoldersAt(root);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("LANG", "C", 1);
    return root;
}

fs::path makeTemporaryFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's of the pattern
    // in place.
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/" + name + ".XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    return fs::path(made ? made : pattern);
}

}  // namespace test_support
