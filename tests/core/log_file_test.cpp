/*
 * Checks the size-capped append-only log. An existing file is kept, but its mode is narrowed to
 * owner read and write. A line that would pass the cap writes one notice line, and every later
 * line is refused. A name that holds a symlink is not written through. An open that failed is
 * tried again on the next append.
 */
#include "core/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(CappedLogFile, PrivateAppendedAndCapped) {
    core_test::ScratchFolder folder;
    const fs::path path = folder.path() / "run.log";
    {
        // An older file others could read is tightened, and kept.
        std::ofstream(path) << "old\n";
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
        // With an 80-byte cap the 4-byte line fits after the 4 bytes already there, but the
        // 101-byte line does not. The expected file shows the notice line in its place, and
        // nothing after it.
        CappedLogFile log(path.string(), 80);
        EXPECT_TRUE(log.append("one\n"));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(log.append(std::string(100, 'x') + "\n"));  // past the cap
        EXPECT_FALSE(log.append("two\n"));                       // and nothing after it
    }
    EXPECT_EQ(core_test::readFile(path),
              "old\none\n[log] size cap reached; further lines are dropped\n");

    const fs::path fresh = folder.path() / "fresh.log";
    // A file that did not exist is created with owner read and write only, the same mode an
    // existing file is narrowed to.
    CappedLogFile made(fresh.string());
    EXPECT_TRUE(made.append("x\n"));
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    // A link planted at the name is never followed.
    fs::create_symlink(fresh, folder.path() / "link.log");
    CappedLogFile linked((folder.path() / "link.log").string());
    EXPECT_FALSE(linked.append("y\n"));
}

TEST(CappedLogFile, OpenRetriedAfterAFailure) {
    core_test::ScratchFolder folder;
    const fs::path path = folder.path() / "later" / "run.log";
    // Construction does not need the folder. The first append fails and is lost, and a later
    // append opens the file once the folder exists, so only "kept" reaches it.
    CappedLogFile log(path.string());
    EXPECT_FALSE(log.append("lost\n"));  // its folder is not there yet
    fs::create_directory(path.parent_path());
    EXPECT_TRUE(log.append("kept\n"));
    EXPECT_EQ(core_test::readFile(path), "kept\n");
}

}  // namespace
