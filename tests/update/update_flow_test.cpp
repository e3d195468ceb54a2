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
#include "tests/support/https_server.h"
#include "tests/support/process.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/test_environment.h"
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
    const fs::path root = test_support::makeTemporaryFolder("update_flow");
    const fs::path app = root / "app";
    const fs::path served = root / "served";
    fs::create_directories(app);
    fs::create_directories(served);

    // The player to be replaced: a sleeping program, so that the updater has a process
    // running the player's executable to wait for.
    const fs::path player = app / "KirunVelvoPlayer";
    fs::copy_file("/bin/sleep", player);
    fs::permissions(player, fs::perms(0750), fs::perm_options::replace);
    fs::copy_file(KIRUN_UPDATER_BINARY, app / "KirunUpdater");

    // The new version writes a mark into its working folder when it starts.
    const std::string package = "#!/bin/sh\necho relaunched > relaunched.txt\n";
    std::ofstream(served / "KirunVelvoPlayer-1.0.6.bin", std::ios::binary) << package;

    test_support::HttpsTestServer server;
    ASSERT_TRUE(server.start(served));
    std::ofstream(served / "version.json")
        << R"({"latest_version": "1.0.6", "release_date": "2026-12-16",)"
        << R"( "download_url": ")" << server.url("plain/KirunVelvoPlayer-1.0.6.bin") << R"(",)"
        << R"( "sha256": ")" << test_support::sha256Hex(package)
        << R"(", "is_full_package": false})";

    UpdateChecker checker({});
    checker.endpointOverride = std::wstring(L"https://127.0.0.1:") +
                               std::to_wstring(server.port()) + L"/plain/version.json";
    checker.hooks.caBundlePath = server.caFile();
    checker.hooks.downloadFolder = root / "download";
    checker.hooks.executable = player;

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
    ::setenv("KIRUN_UPDATER_TIME_SCALE", "0.25", 1);
    ::setenv("KIRUN_UPDATER_NO_DIALOGS", "1", 1);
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
    server.stop();
    while (::waitpid(-1, &status, 0) > 0) {
    }
    fs::remove_all(root);
}

}  // namespace
