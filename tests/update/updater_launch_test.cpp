/*
 * Checks how UpdateChecker builds the updater's command line and when launchUpdater refuses to
 * start. updaterArguments is called directly with a package path, an executable path and a pid.
 * Its result is compared as a list of separate words, so no quoting is involved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_environment.h"
#include "update/update_checker.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Spaces and quotes stay inside one word. --dest is the executable's folder and --exe its name.
// --installer is appended when the package's file name contains Setup or the manifest marks a full
// package; a folder named Setup does not count.
TEST(UpdaterLaunch, ArgumentsAreAListWithInstallerModeFromTheNameOrManifest) {
    struct Case {
        const char* package;
        bool fullPackage;
        Args expected;
    };
    const Case cases[] = {
        {"/tmp/kirun-0/KirunPlayerUpdate/Kirun 1.2 \"new\".bin",
         false,
         {"--pid", "4321", "--src", "/tmp/kirun-0/KirunPlayerUpdate/Kirun 1.2 \"new\".bin",
          "--dest", "/opt/kirun player", "--exe", "KirunVelvoPlayer"}},
        {"/home/Setup/dl/Kirun.bin",
         false,
         {"--pid", "4321", "--src", "/home/Setup/dl/Kirun.bin", "--dest", "/opt/kirun player",
          "--exe", "KirunVelvoPlayer"}},
        {"/dl/KirunSetup.bin",
         false,
         {"--pid", "4321", "--src", "/dl/KirunSetup.bin", "--dest", "/opt/kirun player", "--exe",
          "KirunVelvoPlayer", "--installer"}},
        {"/dl/Kirun.bin",
         true,
         {"--pid", "4321", "--src", "/dl/Kirun.bin", "--dest", "/opt/kirun player", "--exe",
          "KirunVelvoPlayer", "--installer"}},
    };
    for (const Case& c : cases) {
        UpdateChecker checker({});
        checker.info.isFullPackage = c.fullPackage;
        EXPECT_EQ(checker.updaterArguments(c.package, "/opt/kirun player/KirunVelvoPlayer", 4321),
                  c.expected)
            << c.package;
    }
}

TEST(UpdaterLaunch, NothingStartsWithoutThePackageOrTheUpdater) {
    const fs::path root = test_support::makeTemporaryFolder("updater_launch");
    fs::create_directories(root / "app");
    std::ofstream(root / "package.bin") << "x";
    UpdateChecker checker({});
    checker.hooks.log = [](const std::string&) {};
    checker.hooks.executable = root / "app" / "KirunVelvoPlayer";
    // An empty path, a missing file, and an existing package with no updater beside the executable
    // must each return false.
    EXPECT_FALSE(checker.launchUpdater(L""));
    EXPECT_FALSE(checker.launchUpdater((root / "missing.bin").wstring()));
    EXPECT_FALSE(checker.launchUpdater((root / "package.bin").wstring()));  // no updater there
    fs::remove_all(root);
}

}  // namespace
