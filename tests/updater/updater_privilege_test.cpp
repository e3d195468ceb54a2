// The updater program run as an unprivileged user, where a copy really fails.
// Needs root to drop to "nobody" (setpriv); skipped otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_environment.h"
#include "updater_test_util.h"

// The process environment, handed as it is to setpriv and through it to the updater.
extern char** environ;

namespace fs = std::filesystem;
using updater_test::readFile;
using updater_test::writeFile;

namespace {

// The ids chown gives test files so that they belong to the user setpriv switches to; they are the
// same ids as the setpriv arguments in runAsNobody.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr char kOldPlayer[] = "#!/bin/sh\nexit 0\n";
constexpr char kReplaceMessage[] =
    "Failed to replace application binary. Please run as administrator or update manually.";

// Runs the updater as nobody; its exit code, with stderr in `errors`.
int runAsNobody(const std::vector<std::string>& arguments, const fs::path& errorFile,
                std::string& errors) {
    // setpriv sets the real and effective user and group, drops supplementary groups, and then
    // runs the updater binary with the caller's arguments appended.
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     KIRUN_UPDATER_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Pointers into the strings of argv, which outlives the spawn; the null entry ends the list.
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 2 is opened on errorFile and truncated, so each run's stderr starts
    // from an empty file.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "setpriv", &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 means the spawn failed and -2 that the child was not reaped or did not exit normally;
    // neither can be mistaken for the updater's exit codes 0 or 1.
    if (rc != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -2;
    errors = readFile(errorFile);
    return WEXITSTATUS(status);
}

class UpdaterPrivilegeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the updater as an unprivileged user";
        if (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is not installed";
        m_root = test_support::makeTemporaryFolder("updater_privilege");
        // 0755 on the root and on both folders lets nobody pass through and read them but not
        // write to them, since root owns them.
        fs::permissions(m_root, fs::perms(0755), fs::perm_options::replace);
        m_dest = m_root / "app";
        m_download = m_root / "download";
        fs::create_directories(m_dest);
        fs::create_directories(m_download);
        fs::permissions(m_dest, fs::perms(0755), fs::perm_options::replace);
        fs::permissions(m_download, fs::perms(0755), fs::perm_options::replace);
        m_target = m_dest / "KirunVelvoPlayer";
        writeFile(m_target, kOldPlayer, fs::perms(0755));
    }
    void TearDown() override {
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    std::vector<std::string> arguments(const fs::path& src) const {
        return {"--pid",  "2147483000",    "--src", src.string(),
                "--dest", m_dest.string(), "--exe", "KirunVelvoPlayer"};
    }

    fs::path m_root, m_dest, m_download, m_target;
};

// The package belongs to nobody, so it passes the owner check, but the app folder stays root's:
// the executable cannot be moved aside and no copy can be made, so the run must fail with the old
// player intact, no backup left and the package kept.
TEST_F(UpdaterPrivilegeTest, FolderWithoutWritePermissionLeavesThePlayerAsItWas) {
    const fs::path src = m_download / "Kirun-1.2.bin";
    writeFile(src, "new version", fs::perms(0644));
    ASSERT_EQ(::chown(src.c_str(), kNobody, kNoGroup), 0);
    std::string errors;
    EXPECT_EQ(runAsNobody(arguments(src), m_root / "errors.txt", errors), 1);
    EXPECT_NE(errors.find(kReplaceMessage), std::string::npos) << errors;
    EXPECT_EQ(readFile(m_target), kOldPlayer);
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.old"));
    EXPECT_TRUE(fs::exists(src));
}

TEST_F(UpdaterPrivilegeTest, PackageOfAnotherUserIsRefusedBeforeAnythingMoves) {
    // The folder is nobody's, so the executable could be moved; the package is root's.
    ASSERT_EQ(::chown(m_dest.c_str(), kNobody, kNoGroup), 0);
    const fs::path src = m_download / "Kirun-1.2.bin";
    writeFile(src, "new version", fs::perms(0644));
    std::string errors;
    EXPECT_EQ(runAsNobody(arguments(src), m_root / "errors.txt", errors), 1);
    // A package owned by someone other than the effective user is refused with the same message as
    // a missing one, before any file is renamed.
    EXPECT_NE(errors.find("Update payload not found."), std::string::npos) << errors;
    EXPECT_EQ(readFile(m_target), kOldPlayer);
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.old"));
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.new"));
    EXPECT_TRUE(fs::exists(src));
}

}  // namespace
