#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/test_environment.h"
#include "updater.h"
#include "updater_system.h"
#include "updater_test_util.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater_test::markingScript;
using updater_test::readFile;
using updater_test::writeFile;

namespace {

// Far above any pid_max: no process has it.
constexpr char kNoProcess[] = "2147483000";

bool waitForFile(const fs::path& path) {
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

class UpdaterRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = test_support::makeTemporaryFolder("updater_run");
        m_dest = m_root / "app";
        m_download = m_root / "download";
        fs::create_directories(m_dest);
        fs::create_directories(m_download);
        m_timing.playerWait = 300ms;
        m_timing.afterKill = 300ms;
        m_timing.settle = 1ms;
        m_timing.retryPause = 1ms;
    }
    void TearDown() override {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        fs::remove_all(m_root);
    }

    int run(const std::vector<std::string>& arguments) {
        m_messages.clear();
        return updater::runUpdater(
            arguments, [this](const std::string& m) { m_messages.push_back(m); }, m_timing);
    }
    std::vector<std::string> args(const std::string& pid, const fs::path& src,
                                  const std::string& exe = "KirunVelvoPlayer") const {
        return {"--pid", pid, "--src", src.string(), "--dest", m_dest.string(), "--exe", exe};
    }

    fs::path m_root, m_dest, m_download;
    updater::Timing m_timing;
    std::vector<std::string> m_messages;
};

TEST_F(UpdaterRunTest, BadCommandLinesAreReported) {
    const fs::path src = m_download / "p.bin";
    writeFile(src, "x");
    const std::string usage = "KirunUpdater must be executed with proper arguments.";
    const std::string invalid = "Invalid updater parameters.";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{}, usage},
        {{"--pid", "12"}, usage},
        {{"--pid", "12", "--src", src.string(), "--dest", m_dest.string(), "--exe"}, usage},
        {{"--pid", "12", "--src", src.string(), "--dest", m_dest.string(), "--other", "x"},
         invalid},
        {{"--PID", "12", "--SRC", src.string(), "--DEST", m_dest.string(), "--EXE", "x"}, invalid},
        {args("abc", src), invalid},
        {args("0", src), invalid},
        {{"--pid", "12", "--src", "", "--dest", m_dest.string(), "--exe", "x"}, invalid},
        {args(kNoProcess, m_download / "missing.bin"), "Update payload not found."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 1) << testing::PrintToString(c.arguments);
        EXPECT_EQ(m_messages, std::vector<std::string>{c.message})
            << testing::PrintToString(c.arguments);
    }
}

TEST_F(UpdaterRunTest, ReplacesTheExecutableKeepingItsModeAndStartsIt) {
    const fs::path target = m_dest / "KirunVelvoPlayer";
    writeFile(target, "old version", fs::perms(0751));
    const fs::path src = m_download / "Kirun-1.2.bin";
    const std::string package = markingScript("relaunched.txt");
    writeFile(src, package, fs::perms(0600));

    EXPECT_EQ(run(args("12abc" /* 12 is not the player */, src)), 0);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(readFile(target), package);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0751));
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.old"));
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.new"));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_TRUE(waitForFile(m_dest / "relaunched.txt"));
}

TEST_F(UpdaterRunTest, InstallerPackagesAreStartedAndKept) {
    const fs::path target = m_dest / "KirunVelvoPlayer";
    writeFile(target, "old version", fs::perms(0755));
    struct Case {
        const char* name;
        bool flag;
    };
    const Case cases[] = {
        {"KirunSetup-1.2.bin", false}, {"kirun-setup.bin", false}, {"Kirun-1.2.bin", true}};
    for (const Case& c : cases) {
        const fs::path src = m_download / c.name;
        writeFile(src, markingScript(std::string(c.name) + ".mark"), fs::perms(0700));
        std::vector<std::string> arguments = args(kNoProcess, src);
        if (c.flag)
            arguments.push_back("--installer");
        EXPECT_EQ(run(arguments), 0) << c.name;
        EXPECT_TRUE(waitForFile(m_dest / (std::string(c.name) + ".mark"))) << c.name;
        EXPECT_TRUE(fs::exists(src)) << c.name;
        EXPECT_EQ(readFile(target), "old version") << c.name;
    }
}

TEST_F(UpdaterRunTest, InstallerThatCannotStartIsReported) {
    const fs::path src = m_download / "KirunSetup.bin";
    writeFile(src, "not a program", fs::perms(0600));
    EXPECT_EQ(run(args(kNoProcess, src)), 1);
    EXPECT_EQ(m_messages, std::vector<std::string>{"Failed to launch update installer."});
}

class UpdaterWaitTest : public UpdaterRunTest {
protected:
    // A sleeping child running `program` (a copy of sleep).
    pid_t startSleeper(const fs::path& program, const char* seconds) {
        if (!fs::exists(program))
            fs::copy_file("/bin/sleep", program);
        return test_support::spawnProcess({program.string(), seconds}, m_dest, program.string());
    }
    // How the child ended: its exit status, or -signal.
    static int reap(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1000;
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }
};

TEST_F(UpdaterWaitTest, WaitsForThePlayerAndKillsItWhenItStaysTooLong) {
    const fs::path player = m_dest / "KirunVelvoPlayer";
    struct Case {
        const char* seconds;
        updater::WaitOutcome outcome;
        int end;
    };
    const Case cases[] = {
        {"0.1", updater::WaitOutcome::Ended, 0},
        {"60", updater::WaitOutcome::Terminated, -SIGKILL},
    };
    for (const Case& c : cases) {
        const pid_t pid = startSleeper(player, c.seconds);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(updater::waitForPlayer(static_cast<uint32_t>(pid), player, 3s, 3s), c.outcome)
            << c.seconds;
        EXPECT_EQ(reap(pid), c.end) << c.seconds;
    }
    EXPECT_EQ(updater::waitForPlayer(2147483000u, player, 1s, 1s),
              updater::WaitOutcome::NotRunning);
}

TEST_F(UpdaterWaitTest, ProcessRunningAnotherProgramIsLeftAlone) {
    const pid_t other = startSleeper(m_dest / "another-program", "60");
    ASSERT_GT(other, 0);
    writeFile(m_dest / "KirunVelvoPlayer", "old");
    // Told apart before any wait: waiting would have ended in Terminated.
    EXPECT_EQ(
        updater::waitForPlayer(static_cast<uint32_t>(other), m_dest / "KirunVelvoPlayer", 30s, 30s),
        updater::WaitOutcome::NotThePlayer);
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0);  // still running
    ::kill(other, SIGKILL);
    reap(other);
}

TEST_F(UpdaterWaitTest, WholeRunWaitsForTheRunningPlayerBeforeReplacingIt) {
    const fs::path player = m_dest / "KirunVelvoPlayer";
    const pid_t pid = startSleeper(player, "60");
    ASSERT_GT(pid, 0);
    const fs::path src = m_download / "Kirun-1.2.bin";
    writeFile(src, markingScript("relaunched.txt"));
    EXPECT_EQ(run(args(std::to_string(pid), src)), 0);
    EXPECT_EQ(reap(pid), -SIGKILL);  // it did not end within the (short) wait
    EXPECT_EQ(readFile(player), markingScript("relaunched.txt"));
    EXPECT_TRUE(waitForFile(m_dest / "relaunched.txt"));
}

}  // namespace
