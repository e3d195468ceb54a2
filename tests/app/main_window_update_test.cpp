// The update road through a started main window, against a loopback manifest server: 3.5 s
// after start-up a newer version is announced by a toast; the About card's update button then
// downloads the package with progress and starts the real updater, which puts the package in
// place of a copy of the player (a sleeping stand-in) and starts it again.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_window.h"
#include "core/settings.h"
#include "platform/window.h"
#include "tests/app/window_suite.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/test_environment.h"
#include "tests/update/update_road.h"
#include "ui/modals.h"
#include "update/update_checker.h"

namespace fs = std::filesystem;

class MainWindowTestAccess {
public:
    static const std::wstring& toastText(MainWindow& w) { return w.m_toastText; }
    static void render(MainWindow& w) { w.renderFrame(); }
    static void showAbout(MainWindow& w) { w.showAboutModal(); }
    static AboutModal& about(MainWindow& w) { return *w.m_about; }
    static std::wstring updateLabel(MainWindow& w) {
        return AboutModal::updateButton(w.m_updateStatus).label;
    }
};
using Access = MainWindowTestAccess;

using test_support::pumpUntil;
using test_support::readFile;

namespace {

const fs::path g_root = test_support::usePrivateUserFolders("kirun_update_window_test");

// Leaves the window as it is for a moment, for a look at the screen.
void hold(const char* stage) {
    std::printf("stage: %s\n", stage);
    std::fflush(stdout);
    test_support::pumpFor(0.8);
}

void pressUpdateButton(MainWindow& window) {
    Access::render(window);  // lays the card out
    const platform::RectF r = Access::about(window).updateRect;
    ASSERT_GT(r.right, r.left);
    EXPECT_TRUE(
        Access::about(window).handleMouseDown((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

TEST(MainWindowUpdate, AnnouncedDownloadedFromTheAboutCardAndInstalled) {
    if (!test_support::hasDisplay())
        GTEST_SKIP() << test_support::kNeedsDisplay;
    Settings::instance().setLanguage(UiLanguage::English);

    UpdateChecker& checker = UpdateChecker::instance();
    // Nothing configured: the endpoints point at a host that cannot resolve.
    EXPECT_EQ(
        checker.endpoints(),
        (std::vector<std::wstring>{L"https://updates.kirun-velvo.invalid/version.json",
                                   L"https://updates.kirun-velvo.invalid/latest/version.json"}));

    update_test::UpdateRoad road;
    std::string package = "#!/bin/sh\necho relaunched > relaunched.txt\n";
    package.resize(200000, '#');  // big enough to arrive in several pieces
    ASSERT_TRUE(road.start(test_support::makeTemporaryFolder("update_window"), package));
    const fs::path& work = road.root;
    const fs::path& app = road.app;
    const fs::path& player = road.player;
    road.aim(checker);

    const auto suite = test_support::openSuiteWindow("main_window_update_test");
    ASSERT_TRUE(suite.created);
    MainWindow& window = *suite.window;
    // Nothing is asked while the window opens: the check waits for the start-up timer.
    EXPECT_EQ(checker.checkState.load(), UpdateCheckState::Idle);
    const std::wstring expected = L"New version (1.0.6) available! (Check About window)";
    ASSERT_TRUE(pumpUntil([&] { return Access::toastText(window) == expected; }, 20.0));
    EXPECT_EQ(checker.checkState.load(), UpdateCheckState::UpdateAvailable);
    hold("toast");

    Access::showAbout(window);
    EXPECT_EQ(Access::updateLabel(window), L"v1.0.6 update available [Download]");
    hold("available");

    pressUpdateButton(window);
    ASSERT_TRUE(pumpUntil(
        [&] { return checker.downloadState.load() != UpdateDownloadState::Downloading; }, 30.0));
    ASSERT_EQ(checker.downloadState.load(), UpdateDownloadState::Completed);
    EXPECT_EQ(checker.downloadProgress.load(), 1.0f);
    EXPECT_EQ(Access::updateLabel(window), L"Download complete! [Update & Restart Now]");
    hold("complete");

    const pid_t running = test_support::spawnProcess({player.string(), "1"}, app, player.string());
    ASSERT_GT(running, 0);
    checker.hooks.processId = static_cast<uint32_t>(running);
    pressUpdateButton(window);

    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status));  // it ended by itself, within the updater's wait
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(app / "relaunched.txt"); }, 30.0));
    EXPECT_EQ(readFile(player), package);
    EXPECT_FALSE(fs::exists(app / "KirunVelvoPlayer.old"));
    EXPECT_FALSE(fs::exists(work / "download" / "KirunVelvoPlayer-1.0.6.bin"));

    road.server.stop();
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::remove_all(g_root, ignored);
}

}  // namespace
