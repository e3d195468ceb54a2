/*
 * Fixes updater::parseOptions and updater::isInstallerMode by tables of argument lists and
 * expected fields. The parse is done on a vector of words, as the updater's command line arrives,
 * and each field is checked separately so a failure names it.
 */
#include "updater_options.h"

#include <gtest/gtest.h>

namespace {

using updater::Options;
using Args = std::vector<std::string>;

// The --pid value is read from leading digits, and a leading space or plus is allowed. A later
// --pid that does not parse, or exceeds 32 bits, leaves the earlier value. String options keep
// their last value, and option names are case-sensitive. An option in last place gets nothing, the
// word after an option is taken even if it looks like an option, and other words are skipped.
TEST(UpdaterOptions, ReadsTheCommandLine) {
    struct Case {
        Args arguments;
        uint32_t pid;
        std::string src, dest, exe;
        bool installer;
    };
    const Case cases[] = {
        {{"--pid", "42", "--src", "/d/p.bin", "--dest", "/app", "--exe", "KirunVelvoPlayer"},
         42,
         "/d/p.bin",
         "/app",
         "KirunVelvoPlayer",
         false},
        {{"--installer", "--pid", "7", "--src", "s", "--dest", "d", "--exe", "e"},
         7,
         "s",
         "d",
         "e",
         true},
        {{"--pid", "12abc"}, 12, "", "", "", false},
        {{"--pid", " +9"}, 9, "", "", "", false},
        {{"--pid", "abc"}, 0, "", "", "", false},
        {{"--pid", "5", "--pid", "x"}, 5, "", "", "", false},           // keeps the earlier
        {{"--pid", "5", "--pid", "4294967296"}, 5, "", "", "", false},  // beyond 32 bits
        {{"--pid", "4294967295"}, 4294967295u, "", "", "", false},
        {{"--src", "a", "--src", "b"}, 0, "b", "", "", false},  // the later value wins
        {{"--PID", "3", "--Src", "s", "--dest", "d", "--EXE", "e"}, 0, "", "d", "", false},
        {{"--src", "a", "--exe"}, 0, "a", "", "", false},       // a last option has no value
        {{"--dest", "--exe", "e"}, 0, "", "--exe", "", false},  // values are taken as they are
        {{"word", "--pid", "3", "--installer"}, 3, "", "", "", true},
    };
    for (const Case& c : cases) {
        const Options o = updater::parseOptions(c.arguments);
        const std::string label = testing::PrintToString(c.arguments);
        EXPECT_EQ(o.pid, c.pid) << label;
        EXPECT_EQ(o.src, c.src) << label;
        EXPECT_EQ(o.dest, c.dest) << label;
        EXPECT_EQ(o.exe, c.exe) << label;
        EXPECT_EQ(o.installer, c.installer) << label;
    }
}

// Installer mode is on when the flag is set or the file name contains "Setup" or "setup". All
// capitals do not count, nor does a match in any folder of the path.
TEST(UpdaterOptions, InstallerModeLooksAtThePackagesNameOnly) {
    struct Case {
        const char* src;
        bool flag;
        bool installer;
    };
    const Case cases[] = {
        {"/tmp/kirun-0/KirunPlayerUpdate/KirunSetup-1.2.exe", false, true},
        {"/tmp/dl/kirun_setup.bin", false, true},
        {"/home/Setup/dl/Kirun-1.2.bin", false, false},  // a folder called Setup says nothing
        {"/home/setup.d/Kirun-1.2.bin", false, false},
        {"/tmp/dl/SETUP.bin", false, false},
        {"/tmp/dl/Kirun-1.2.bin", true, true},
    };
    for (const Case& c : cases) {
        // Built directly rather than parsed, so only src and the flag matter.
        Options o;
        o.src = c.src;
        o.installer = c.flag;
        EXPECT_EQ(updater::isInstallerMode(o), c.installer) << c.src;
    }
}

}  // namespace
