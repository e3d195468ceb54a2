// Every core test runs against a private HOME, XDG folders and registry root, never the
// machine's real ones. Set before any test (and any singleton) runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/settings.h"
#include "core_test_support.h"
#include "platform/registry.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace core_test {

// Built once on first call as a function-local static, so every helper and the static initialiser
// below share one root, and the initialiser can use it before any test runs.
const fs::path& testRoot() {
    static const fs::path root = test_support::makeTemporaryFolder("core_tests");
    return root;
}

ScratchFolder::ScratchFolder() {
    // The atomic counter gives each scratch folder its own name even when tests make them on
    // several threads; removing first clears anything left at that name.
    static std::atomic<int> counter{0};
    m_path = testRoot() / ("scratch" + std::to_string(counter++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// m_folder is declared first, so it is built before m_previous records the old root; the store
// then points at the new empty folder.
ScratchRegistry::ScratchRegistry() : m_previous(platform::registry::rootFolder()) {
    platform::registry::setRootFolder(m_folder.path());
}

// The body runs before the member ScratchFolder is destroyed, so the store is pointed back before
// its folder is removed.
ScratchRegistry::~ScratchRegistry() {
    platform::registry::setRootFolder(m_previous);
}

// These read under kSettingsKeyPath in whatever root is current, so inside a ScratchRegistry they
// see only what was written there.
std::optional<uint32_t> settingDword(std::wstring_view name) {
    return platform::registry::queryDword(kSettingsKeyPath, name);
}

std::optional<std::wstring> settingString(std::wstring_view name) {
    return platform::registry::queryString(kSettingsKeyPath, name);
}

bool settingExists(std::wstring_view name) {
    return platform::registry::queryValue(kSettingsKeyPath, name).has_value();
}

// Binary mode with trunc replaces the file with exactly these bytes, keeping any \r\n as given.
void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

class PrivateFolders : public ::testing::Environment {
public:
    // The registry root is set here, not during static initialisation: the store's own
    // globals may not exist yet then.
    void SetUp() override { platform::registry::setRootFolder(testRoot() / "registry"); }
    // Removes the whole root, registry and scratch folders included, once every test is done.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(testRoot(), ec);
    }
};

// Runs during static initialisation, before main, so anything that later resolves HOME or the XDG
// folders finds the private ones.
const bool kInstalled = [] {
    const fs::path root = testRoot();
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    // These would win over LANG in language detection, so clearing them and fixing LANG makes the
    // effective interface language English.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        ::unsetenv(variable);
    }
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::testing::AddGlobalTestEnvironment(new PrivateFolders);
    return true;
}();

}  // namespace

}  // namespace core_test
