/*
 * Sets up the process-wide state the ui tests rely on. A global gtest environment points the user
 * folders and registry at a private root and forces English before any test runs, then deletes
 * that root afterwards. LanguageScope swaps the settings language for its lifetime and puts the
 * previous one back. ensureApplication creates the offscreen toolkit application only on its first
 * call.
 */
#include "ui_test_environment.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace {

class PrivateFolders : public ::testing::Environment {
public:
    void SetUp() override {
        m_root = test_support::usePrivateUserFolders("ui_tests");
        platform::registry::setRootFolder(m_root / "registry");
        // Tests compare against English text, so the language is fixed here regardless of any
        // stored setting.
        Settings::instance().language = UiLanguage::English;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(m_root, ec);
    }

private:
    fs::path m_root;
};

// The registration runs during static initialization, before main starts the tests. gtest takes
// ownership of the environment object.
const bool g_installed = [] {
    ::testing::AddGlobalTestEnvironment(new PrivateFolders);
    return true;
}();

}  // namespace

namespace ui_test {

LanguageScope::LanguageScope(UiLanguage language) : m_previous(Settings::instance().language) {
    Settings::instance().language = language;
}

LanguageScope::~LanguageScope() {
    Settings::instance().language = m_previous;
}

void ensureApplication() {
    // Lives until the process ends: fonts and formats made meanwhile outlive any
    // orderly destruction of it.
    static platform::GuiApplication* app = nullptr;
    if (app)
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // These are static because the application keeps references to argc and argv for its whole
    // lifetime.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("ui_tests"), nullptr};
    app = new platform::GuiApplication(argc, argv);
}

}  // namespace ui_test
