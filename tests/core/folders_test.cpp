/*
 * Checks where the program keeps its files: the data folder is created under XDG_DATA_HOME, the
 * contents of a folder with the older name move into it without overwriting newer files, and the
 * logs folder sits under XDG_STATE_HOME with owner-only access. The fixture points XDG_DATA_HOME
 * at a fresh scratch folder for each test and restores the old value afterwards. Conversions
 * between wide strings and paths are checked to keep non-ASCII text as UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/folders.h"
#include "core_test_support.h"

namespace {

namespace fs = std::filesystem;
using core_test::readFile;
using core_test::writeFile;

// Points XDG_DATA_HOME at a scratch folder for one test.
class FoldersTest : public ::testing::Test {
protected:
    // Copies the old value into a string, which needs XDG_DATA_HOME set, as the core test
    // environment does, since a null pointer can't build a std::string.
    FoldersTest() : m_previous(std::getenv("XDG_DATA_HOME")) {
        ::setenv("XDG_DATA_HOME", m_base.path().c_str(), 1);
    }
    ~FoldersTest() override { ::setenv("XDG_DATA_HOME", m_previous.c_str(), 1); }
    fs::path current() const { return m_base.path() / "com.kirun.velvoplayer"; }
    fs::path legacy() const { return m_base.path() / "com.kirun.player"; }

    core_test::ScratchFolder m_base;
    std::string m_previous;
};

TEST_F(FoldersTest, DataFolderIsCreatedUnderTheXdgDataFolder) {
    EXPECT_EQ(appDataDirectory(), wideFromPath(current()));
    EXPECT_TRUE(fs::is_directory(current()));
}

TEST_F(FoldersTest, LegacyFolderMovesIn) {
    fs::create_directories(legacy() / "sub");
    writeFile(legacy() / "anon_profiles_v1.tsv", "profiles");
    writeFile(legacy() / "sub" / "inner.bin", "inner");
    // The call alone makes the move happen; afterwards the old folder no longer exists.
    appDataDirectory();
    EXPECT_EQ(readFile(current() / "anon_profiles_v1.tsv"), "profiles");
    EXPECT_EQ(readFile(current() / "sub" / "inner.bin"), "inner");
    EXPECT_FALSE(fs::exists(legacy()));
}

// When both folders exist, a file in the current folder keeps its contents and files only in the
// older one are brought in.
TEST_F(FoldersTest, BothFoldersKeepTheCurrentDataAndLoseNothing) {
    fs::create_directories(current());
    fs::create_directories(legacy());
    writeFile(current() / "a.txt", "new");
    writeFile(legacy() / "a.txt", "old");
    writeFile(legacy() / "b.txt", "only in legacy");
    appDataDirectory();
    EXPECT_EQ(readFile(current() / "a.txt"), "new");
    EXPECT_EQ(readFile(current() / "b.txt"), "only in legacy");
}

TEST(Folders, ExecutableAndLogsFolders) {
    const std::wstring exe = exeDirectory();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::exists(pathFromWide(exe) / "core_tests"));
    // Per user, private, whoever owns the program folder.
    EXPECT_EQ(pathFromWide(logsDirectory()),
              fs::path(std::getenv("XDG_STATE_HOME")) / "com.kirun.velvoplayer" / "logs");
    EXPECT_TRUE(fs::is_directory(pathFromWide(logsDirectory())));
    // Masked permissions must equal owner_all exactly: read, write and search for the owner,
    // nothing for group or others.
    EXPECT_EQ(fs::status(pathFromWide(logsDirectory())).permissions() & fs::perms::mask,
              fs::perms::owner_all);
    // The same address on both calls shows the path is computed once and kept.
    EXPECT_EQ(&logsDirectory(), &logsDirectory());
}

TEST(Folders, PathConversionKeepsUnicode) {
    const std::wstring name = L"/tmp/\u65E5\u672C/clip \u00E9.mkv";
    EXPECT_EQ(wideFromPath(pathFromWide(name)), name);
    // The narrow form holds the UTF-8 bytes of the wide text.
    EXPECT_EQ(pathFromWide(name).string(), "/tmp/\xE6\x97\xA5\xE6\x9C\xAC/clip \xC3\xA9.mkv");
}

}  // namespace
