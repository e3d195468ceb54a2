// The whole road of an update: a loopback manifest announces a newer version, the package
// downloads with progress, and the real updater puts it in place of a copy of the player
// (a sleeping stand-in) and starts it again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/file_bytes.h"
#include "tests/support/process.h"
#include "tests/support/test_environment.h"
#include "tests/update/update_road.h"
#include "update/update_checker.h"

namespace fs = std::filesystem;

using test_support::readFile;

namespace {

bool waitForFile(const fs::path& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(UpdateFlow, AnnouncedDownloadedReplacedAndRelaunched) {
    update_test::UpdateRoad road;
    // The new version writes a mark into its working folder when it starts.
    ASSERT_TRUE(road.start(test_support::makeTemporaryFolder("update_flow"),
                           "#!/bin/sh\necho relaunched > relaunched.txt\n"));
    const fs::path& root = road.root;
    const fs::path& app = road.app;
    const fs::path& player = road.player;
    const std::string& package = road.package;

    UpdateChecker checker({});
    road.aim(checker);

    UpdateCheckState announced = UpdateCheckState::Idle;
    checker.startCheck([&](UpdateCheckState state, const UpdateInfo&) { announced = state; });
    checker.checkThread.join();
    ASSERT_EQ(announced, UpdateCheckState::UpdateAvailable);
    EXPECT_EQ(checker.info.latestVersion, L"1.0.6");

    std::vector<float> progress;
    checker.startDownload(checker.info.downloadUrl, [&](float p) { progress.push_back(p); }, {});
    checker.downloadThread.join();
    ASSERT_EQ(checker.downloadState.load(), UpdateDownloadState::Completed);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0f);
    const fs::path downloaded = checker.downloadedPackagePath;
    EXPECT_EQ(downloaded, root / "download" / "KirunVelvoPlayer-1.0.6.bin");

    const pid_t running = test_support::spawnProcess({player.string(), "1"}, app, player.string());
    ASSERT_GT(running, 0);
    checker.hooks.processId = static_cast<uint32_t>(running);
    ASSERT_TRUE(checker.launchUpdater(downloaded.wstring()));

    // The updater waits for the stand-in to end by itself (1 s, within its 3 s wait).
    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(waitForFile(app / "relaunched.txt", std::chrono::seconds(30)));
    EXPECT_EQ(readFile(app / "relaunched.txt"), "relaunched\n");
    EXPECT_EQ(readFile(player), package);
    EXPECT_EQ(fs::status(player).permissions(), fs::perms(0750));
    EXPECT_FALSE(fs::exists(app / "KirunVelvoPlayer.old"));
    EXPECT_FALSE(fs::exists(downloaded));

    // Collect the updater and the relaunched player (the server is a child too).
    road.server.stop();
    while (::waitpid(-1, &status, 0) > 0) {
    }
    fs::remove_all(root);
}

}  // namespace
