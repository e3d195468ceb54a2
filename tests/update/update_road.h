#pragma once
// The stage for a whole update: an app folder with a sleeping stand-in for the player (so
// that the updater has a running player to wait for) and the real updater beside it, and a
// loopback HTTPS server whose manifest offers `package` as version 1.0.6. The including
// test defines KIRUN_UPDATER_BINARY.

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/https_server.h"
#include "tests/support/sha256_hex.h"
#include "update/update_checker.h"

namespace update_test {

struct UpdateRoad {
    std::filesystem::path root, app, served, player;
    std::string package;
    test_support::HttpsTestServer server;

    // Lays the folders out under `folder` and starts the server; false when it did not start.
    bool start(const std::filesystem::path& folder, std::string packageBytes) {
        namespace fs = std::filesystem;
        root = folder;
        app = root / "app";
        served = root / "served";
        player = app / "KirunVelvoPlayer";
        package = std::move(packageBytes);
        fs::create_directories(app);
        fs::create_directories(served);
        fs::copy_file("/bin/sleep", player);
        fs::permissions(player, fs::perms(0750), fs::perm_options::replace);
        fs::copy_file(KIRUN_UPDATER_BINARY, app / "KirunUpdater");
        std::ofstream(served / "KirunVelvoPlayer-1.0.6.bin", std::ios::binary) << package;
        if (!server.start(served))
            return false;
        std::ofstream(served / "version.json")
            << R"({"latest_version": "1.0.6", "release_date": "2026-12-16",)"
            << R"( "download_url": ")" << server.url("plain/KirunVelvoPlayer-1.0.6.bin") << R"(",)"
            << R"( "sha256": ")" << test_support::sha256Hex(package)
            << R"(", "is_full_package": false})";
        return true;
    }

    std::filesystem::path downloadFolder() const { return root / "download"; }

    // Points the checker's manifest, CA, download folder and own executable at the stage.
    void aim(UpdateChecker& checker) const {
        checker.endpointOverride = std::wstring(L"https://127.0.0.1:") +
                                   std::to_wstring(server.port()) + L"/plain/version.json";
        checker.hooks.caBundlePath = server.caFile();
        checker.hooks.downloadFolder = downloadFolder();
        checker.hooks.executable = player;
    }
};

}  // namespace update_test
