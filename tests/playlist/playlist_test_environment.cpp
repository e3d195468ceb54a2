/*
 * Sets up, once for the whole test program, a private root folder, English as the language and a
 * registry folder under that root, and removes the root afterwards. Gives the playlist tests
 * helpers to reset the vault, make scratch folders and small files, and turn paths into wide
 * strings.
 */
#include <fstream>

#include "core/folders.h"
#include "platform/registry.h"
#include "playlist/vault_file.h"
#include "tests/playlist/playlist_test_support.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace playlist_test {
namespace {

fs::path& root() {
    static fs::path folder;
    return folder;
}

class Environment : public testing::Environment {
public:
    void SetUp() override {
        root() = test_support::usePrivateUserFolders("playlist_tests");
        setenv("LANGUAGE", "en", 1);
        platform::registry::setRootFolder(root() / "registry");
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root(), error);
    }
};

// Registering during static initialization lets gtest run SetUp before the first test and TearDown
// after the last.
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

void resetVault() {
    std::error_code error;
    fs::remove_all(vaultDirectory(), error);
    std::ignore = platform::registry::deleteValue(kVaultOrderKey, kVaultOrderValue);
}

fs::path scratchFolder(const std::string& name) {
    // The counter keeps folder names unique, so two calls with the same name never share files.
    static int counter = 0;
    const fs::path folder = root() / ("scratch" + std::to_string(counter++) + "_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::wstring wide(const fs::path& path) {
    return wideFromPath(path);
}

}  // namespace playlist_test
