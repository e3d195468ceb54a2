// The automatic update check of a started main window, against a loopback manifest server:
// 3.5 s after start-up a newer version is announced by a toast.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_window.h"
#include "core/settings.h"
#include "platform/window.h"
#include "tests/app/window_suite.h"
#include "tests/support/https_server.h"
#include "tests/support/test_environment.h"
#include "update/update_checker.h"

namespace fs = std::filesystem;

class MainWindowTestAccess {
public:
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
};
using Access = MainWindowTestAccess;

namespace {

const fs::path g_root = test_support::usePrivateUserFolders("kirun_update_window_test");

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        (void)platform::MessageDispatcher::instance().pumpEvents(false);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(MainWindowUpdate, NewerVersionIsAnnouncedAfterStartUp) {
    if (!test_support::hasDisplay())
        GTEST_SKIP() << test_support::kNeedsDisplay;
    Settings::instance().setLanguage(UiLanguage::English);

    UpdateChecker& checker = UpdateChecker::instance();
    // Nothing configured: the endpoints point at a host that cannot resolve.
    EXPECT_EQ(
        checker.endpoints(),
        (std::vector<std::wstring>{L"https://updates.kirun-velvo.invalid/version.json",
                                   L"https://updates.kirun-velvo.invalid/latest/version.json"}));

    const fs::path served = test_support::makeTemporaryFolder("update_window_served");
    std::ofstream(served / "version.json")
        << R"({"latest_version": "1.0.6", "download_url": "https://127.0.0.1/p.bin"})";
    test_support::HttpsTestServer server;
    ASSERT_TRUE(server.start(served));
    checker.endpointOverride =
        L"https://127.0.0.1:" + std::to_wstring(server.port()) + L"/plain/version.json";
    checker.hooks.caBundlePath = server.caFile();

    const auto started = std::chrono::steady_clock::now();
    const auto suite = test_support::openSuiteWindow("main_window_update_test");
    ASSERT_TRUE(suite.created);
    const std::wstring expected = L"New version (1.0.6) available! (Check About window)";
    ASSERT_TRUE(pumpUntil([&] { return Access::toastText(*suite.window) == expected; }, 20.0));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
    EXPECT_EQ(checker.checkState.load(), UpdateCheckState::UpdateAvailable);
    pumpUntil([] { return false; }, 1.0);  // leaves the toast up a moment for a look

    server.stop();
    std::error_code ignored;
    fs::remove_all(served, ignored);
    fs::remove_all(g_root, ignored);
}

}  // namespace
