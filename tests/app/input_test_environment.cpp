// The input tests run against a private HOME, XDG folders (Pictures too) and
// registry root, and in English. Set before any singleton is made.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace {

const fs::path g_root = test_support::makeTemporaryFolder("app_input");

class PrivateFolders : public ::testing::Environment {
public:
    void SetUp() override { platform::registry::setRootFolder(g_root / "registry"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(g_root, ec);
    }
};

const bool g_installed = [] {
    for (const char* sub : {"home", "config", "data", "runtime"})
        fs::create_directories(g_root / sub);
    fs::permissions(g_root / "runtime", fs::perms::owner_all);
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_root / "runtime").c_str(), 1);
    ::setenv("LANG", "C", 1);
    ::setenv("LC_ALL", "C", 1);
    ::setenv("LANGUAGE", "", 1);
    ::testing::AddGlobalTestEnvironment(new PrivateFolders);
    return true;
}();

}  // namespace

// The root of the private folders; HOME is its "home".
const fs::path& inputTestRoot() {
    return g_root;
}
