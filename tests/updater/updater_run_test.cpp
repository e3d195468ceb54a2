#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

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
// The exact texts runUpdater reports; the tests compare whole message lists, so any changed
// character fails them.
constexpr char kInvalid[] = "Invalid updater parameters.";
constexpr char kNoPayload[] = "Update payload not found.";
constexpr char kReplace[] =
    "Failed to replace application binary. Please run as administrator or update manually.";

// Whether `process` runs the file at `path`, whatever its spelling (false when there is none).
bool runsFile(const updater::PlayerProcess& process, const fs::path& path) {
    // stat follows links, so any spelling of the path yields the file's device and inode for runs
    // to compare; when stat fails, false is returned without asking the process.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && process.runs(st);
}

// Polls up to 400 times at 25 ms, about 10 s in all, because a started script writes its mark some
// time after runUpdater has returned.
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
        m_target = m_dest / "KirunVelvoPlayer";
        fs::create_directories(m_dest);
        fs::create_directories(m_download);
        // A held player is waited for 300 ms, then killed and given another 300 ms; settle and
        // retryPause of 1 ms keep retries quick, and copyTries keeps its default.
        m_timing.playerWait = 300ms;
        m_timing.afterKill = 300ms;
        m_timing.settle = 1ms;
        m_timing.retryPause = 1ms;
    }
    void TearDown() override {
        // Reaps every child that has already ended; WNOHANG keeps this from blocking on sleepers
        // that are still running.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        fs::remove_all(m_root);
    }

    // Clears earlier messages so that the list holds only this run's reports.
    int run(const std::vector<std::string>& arguments) {
        m_messages.clear();
        return updater::runUpdater(
            arguments, [this](const std::string& m) { m_messages.push_back(m); }, m_timing);
    }
    std::vector<std::string> args(const std::string& pid, const fs::path& src,
                                  const std::string& exe = "KirunVelvoPlayer") const {
        return {"--pid", pid, "--src", src.string(), "--dest", m_dest.string(), "--exe", exe};
    }
    // A sleeping child running `program` (a copy of sleep).
    pid_t startSleeper(const fs::path& program, const char* seconds) {
        // The copy is made once and reused, so later sleepers at the same path run the very same
        // file.
        if (!fs::exists(program))
            fs::copy_file("/bin/sleep", program);
        return test_support::spawnProcess({program.string(), seconds}, m_dest, program.string());
    }
    // How the child ended: its exit status, or -signal.
    static int reap(pid_t pid) {
        int status = 0;
        // -1000 stands apart from every exit status and every negated signal, and marks a failed
        // wait.
        if (::waitpid(pid, &status, 0) != pid)
            return -1000;
        return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    }

    fs::path m_root, m_dest, m_download, m_target;
    updater::Timing m_timing;
    std::vector<std::string> m_messages;
};

TEST_F(UpdaterRunTest, BadCommandLinesAreReported) {
    const fs::path src = m_download / "p.bin";
    writeFile(src, "x");
    const std::string usage = "KirunUpdater must be executed with proper arguments.";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Seven arguments, as in the case with a bare --exe, fall below the minimum of eight and give
    // the usage message. Eight or more with an unknown or wrongly cased option, a non-numeric or
    // zero pid, or an empty source are invalid. A full line with a missing package reaches the
    // package check.
    const Case cases[] = {
        {{}, usage},
        {{"--pid", "12"}, usage},
        {{"--pid", "12", "--src", src.string(), "--dest", m_dest.string(), "--exe"}, usage},
        {{"--pid", "12", "--src", src.string(), "--dest", m_dest.string(), "--other", "x"},
         kInvalid},
        {{"--PID", "12", "--SRC", src.string(), "--DEST", m_dest.string(), "--EXE", "x"}, kInvalid},
        {args("abc", src), kInvalid},
        {args("0", src), kInvalid},
        {{"--pid", "12", "--src", "", "--dest", m_dest.string(), "--exe", "x"}, kInvalid},
        {args(kNoProcess, m_download / "missing.bin"), kNoPayload},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 1) << testing::PrintToString(c.arguments);
        EXPECT_EQ(m_messages, std::vector<std::string>{c.message})
            << testing::PrintToString(c.arguments);
    }
}

// Each refusal comes before anything is touched: the running player is neither waited for
// nor ended, and no file changes.
TEST_F(UpdaterRunTest, RefusedRunsLeaveThePlayerAndEveryFileAlone) {
    // The player sleeps at the executable's own path; the other program sleeps beside it, to serve
    // as a pid that runs something else.
    const pid_t player = startSleeper(m_target, "60");
    ASSERT_GT(player, 0);
    const pid_t other = startSleeper(m_dest / "another-program", "60");
    ASSERT_GT(other, 0);
    const std::string playerPid = std::to_string(player);

    const fs::path package = m_download / "Kirun-1.2.bin";
    writeFile(package, "new version");
    const fs::path docs = m_root / "docs";
    fs::create_directories(docs);
    const fs::path document = docs / "report.odt";
    writeFile(document, "my report");
    const fs::path runnableDocument = docs / "notes.txt";  // on a disk that marks all runnable
    // Runnable, yet it starts with neither the ELF magic nor "#!", so without a running player it
    // still fails the executable check.
    writeFile(runnableDocument, "PK\3\4 my notes", fs::perms(0755));
    const fs::path folder = m_download / "a-folder.bin";
    fs::create_directories(folder);
    const fs::path link = m_download / "link.bin";
    // A link to a valid package must still be refused, since the package is opened without
    // following links.
    fs::create_symlink(package, link);
    const fs::path fifo = m_download / "pipe.bin";
    // A FIFO is not a regular file; the package is opened non-blocking, so checking it cannot hang
    // the run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The player's own folder, named through a link to it.
    const fs::path destLink = m_root / "app-link";
    fs::create_directory_symlink(m_dest, destLink);
    fs::create_directories(m_dest / "sub");
    // Every argument but the folder is valid, so only the way the folder is spelt can cause the
    // refusal.
    const auto throughLink = [&](const std::string& spelling) {
        return std::vector<std::string>{"--pid",  playerPid, "--src", package.string(),
                                        "--dest", spelling,  "--exe", "KirunVelvoPlayer"};
    };
    const auto folderOf = [](const fs::path& p) { return p.parent_path().string(); };
    const auto fileOf = [](const fs::path& p) { return p.filename().string(); };

    struct Case {
        std::string label;
        std::vector<std::string> arguments;
        std::string message;
    };
    // Unless a case says otherwise, the pid is the live player's, so a refusal that came after the
    // wait would have killed it. Every spelling of destLink resolves by its text to the link
    // itself, which is opened without following and so refused.
    const Case cases[] = {
        {"missing package", args(playerPid, m_download / "missing.bin"), kNoPayload},
        {"package is a folder", args(playerPid, folder), kNoPayload},
        {"package is a link", args(playerPid, link), kNoPayload},
        {"package is a FIFO", args(playerPid, fifo), kNoPayload},
        {"exe climbs out", args(playerPid, package, "../docs/report.odt"), kInvalid},
        {"exe with a folder", args(playerPid, package, "sub/KirunVelvoPlayer"), kInvalid},
        {"exe is the folder", args(playerPid, package, "."), kInvalid},
        {"exe is the parent", args(playerPid, package, ".."), kInvalid},
        {"package is the player", args(playerPid, m_target), kInvalid},
        {"pid runs another program", args(std::to_string(other), package), kInvalid},
        {"dest is not the running player's folder",
         {"--pid", playerPid, "--src", package.string(), "--dest", folderOf(document), "--exe",
          fileOf(document)},
         kInvalid},
        {"no player, a document in its place",
         {"--pid", kNoProcess, "--src", package.string(), "--dest", folderOf(document), "--exe",
          fileOf(document)},
         kInvalid},
        {"no player, a runnable document in its place",
         {"--pid", kNoProcess, "--src", package.string(), "--dest", folderOf(runnableDocument),
          "--exe", fileOf(runnableDocument)},
         kInvalid},
        {"no player, nothing in its place", args(kNoProcess, package, "Missing"), kInvalid},
        {"dest is a link", throughLink(destLink.string()), kInvalid},
        {"dest is a link, with a separator after it", throughLink(destLink.string() + "/"),
         kInvalid},
        {"dest is a link, with separators and dots after it",
         throughLink(destLink.string() + "//.//."), kInvalid},
        {"dest is a link, into a folder and back", throughLink(destLink.string() + "/sub/.."),
         kInvalid},
        {"dest is a link, into a folder and back, a separator after it",
         throughLink(destLink.string() + "/sub/../"), kInvalid},
        {"dest is a link, through a dot into a folder and back",
         throughLink(destLink.string() + "/./sub/.."), kInvalid},
        {"dest is a link, into a folder and back, a dot after it",
         throughLink(destLink.string() + "/sub/../."), kInvalid},
        {"dest is a link, relative to the working folder, into a folder and back",
         throughLink((destLink.lexically_relative(fs::current_path()) / "sub" / "..").string()),
         kInvalid},
    };
    // Read before the loop, to show that no case rewrote the executable.
    const std::string playerBytes = readFile(m_target);
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 1) << c.label;
        EXPECT_EQ(m_messages, std::vector<std::string>{c.message}) << c.label;
        // waitpid with WNOHANG returns 0 while a child still runs: neither sleeper was waited out
        // or killed.
        EXPECT_EQ(::waitpid(player, nullptr, WNOHANG), 0) << c.label;
        EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << c.label;
    }
    EXPECT_EQ(readFile(m_target), playerBytes);
    EXPECT_EQ(readFile(package), "new version");
    EXPECT_EQ(readFile(document), "my report");
    EXPECT_EQ(readFile(runnableDocument), "PK\3\4 my notes");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(destLink));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dest))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the three entries made here remain, so no case left a .old or .new file behind.
    EXPECT_EQ(names, (std::vector<std::string>{"KirunVelvoPlayer", "another-program", "sub"}));
    ::kill(player, SIGKILL);
    ::kill(other, SIGKILL);
    // Both are reaped after the kill so TearDown finds no running children.
    reap(player);
    reap(other);
}

TEST_F(UpdaterRunTest, ReplacesTheExecutableKeepingItsModeAndStartsIt) {
    // The old executable is 0751 and the package 0600: the installed file must take the old mode,
    // not the package's.
    writeFile(m_target, markingScript("old-started.txt"), fs::perms(0751));
    const fs::path src = m_download / "Kirun-1.2.bin";
    const std::string package = markingScript("relaunched.txt");
    writeFile(src, package, fs::perms(0600));

    // With no player running, the executable must pass the program check by itself; the script
    // starts with "#!" and has execute bits.
    EXPECT_EQ(run(args(kNoProcess, src)), 0);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(readFile(m_target), package);
    EXPECT_EQ(fs::status(m_target).permissions(), fs::perms(0751));
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.old"));
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.new"));
    EXPECT_FALSE(fs::exists(src));
    // Only the new script ran, started in the app folder; the old one never started.
    EXPECT_TRUE(waitForFile(m_dest / "relaunched.txt"));
    EXPECT_FALSE(fs::exists(m_dest / "old-started.txt"));
}

// "link/../app" is the folder its text names, wherever the link leads.
TEST_F(UpdaterRunTest, AFolderSpeltThroughALinkAndBackIsTheOneItsTextNames) {
    const fs::path deep = m_root / "elsewhere" / "deep";
    fs::create_directories(deep);
    fs::create_directory_symlink(deep, m_root / "app-link");
    writeFile(m_target, markingScript("old-started.txt"), fs::perms(0755));
    const fs::path src = m_download / "Kirun-1.2.bin";
    writeFile(src, markingScript("relaunched.txt"));

    // By its text this is m_root/app, so the updater must write there and not follow app-link into
    // elsewhere/deep.
    const std::string spelling = (m_root / "app-link" / ".." / "app").string();
    EXPECT_EQ(run({"--pid", kNoProcess, "--src", src.string(), "--dest", spelling, "--exe",
                   "KirunVelvoPlayer"}),
              0);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(readFile(m_target), markingScript("relaunched.txt"));
    EXPECT_TRUE(waitForFile(m_dest / "relaunched.txt"));
}

// What the updater checked before the wait is what it writes after it, whatever the names
// point to by then.
TEST_F(UpdaterRunTest, ASwapDuringTheWaitDoesNotRedirectTheUpdate) {
    const fs::path checkedFolder = m_root / "app.checked";
    const fs::path elsewhere = m_root / "elsewhere";
    const fs::path document = m_root / "notes.txt";
    struct Case {
        const char* label;
        std::function<void()> swap;
        fs::path folder;  // where the checked player now lives
    };
    const Case cases[] = {
        {"the folder turned into a link",
         [&] {
             fs::rename(m_dest, checkedFolder);
             fs::create_symlink(elsewhere, m_dest);
         },
         checkedFolder},
        {"the executable swapped for a link to a document",
         [&] {
             fs::remove(m_target);
             fs::create_symlink(document, m_target);
         },
         m_dest},
    };
    const std::string package = markingScript("relaunched.txt");
    for (const Case& c : cases) {
        fs::remove_all(m_dest);
        fs::remove_all(checkedFolder);
        fs::remove_all(elsewhere);
        fs::create_directories(m_dest);
        fs::create_directories(elsewhere);
        writeFile(document, "my notes", fs::perms(0644));
        writeFile(m_target, markingScript("old-started.txt"), fs::perms(0751));
        const fs::path src = m_download / "Kirun-1.2.bin";
        writeFile(src, package, fs::perms(0600));
        bool settled = false;
        // The first call to timing.sleep is the settle pause right after waitForEnd; std::exchange
        // makes the swap happen once per case.
        m_timing.sleep = [&](std::chrono::milliseconds) {
            if (!std::exchange(settled, true))
                c.swap();  // the first pause comes right after the wait
        };

        EXPECT_EQ(run(args(kNoProcess, src)), 0) << c.label;
        EXPECT_TRUE(m_messages.empty()) << c.label;
        // In the folder case the checked folder now lives at app.checked and the descriptor still
        // leads there, while the link at app leads to elsewhere, which must stay empty. In the
        // other case the link at the executable's name is renamed away and replaced, and the
        // document keeps its bytes and mode.
        const fs::path player = c.folder / "KirunVelvoPlayer";
        EXPECT_FALSE(fs::is_symlink(player)) << c.label;
        EXPECT_EQ(readFile(player), package) << c.label;
        EXPECT_EQ(fs::status(player).permissions(), fs::perms(0751)) << c.label;
        EXPECT_TRUE(waitForFile(c.folder / "relaunched.txt")) << c.label;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << c.label;
        EXPECT_EQ(readFile(document), "my notes") << c.label;
        EXPECT_EQ(fs::status(document).permissions(), fs::perms(0644)) << c.label;
    }
}

TEST_F(UpdaterRunTest, FailedReplacementPutsThePlayerBackAndStartsItAgain) {
    const std::string old = markingScript("old-started.txt");
    writeFile(m_target, old, fs::perms(0755));
    // The copy's own name is taken by a folder that cannot be removed: every try fails
    // after the executable was moved aside.
    fs::create_directories(m_dest / "KirunVelvoPlayer.new" / "busy");
    const fs::path src = m_download / "Kirun-1.2.bin";
    writeFile(src, markingScript("relaunched.txt"));

    // Every copy try fails, the backup is renamed back each time, and the old executable is
    // started again and writes old-started.txt.
    EXPECT_EQ(run(args(kNoProcess, src)), 1);
    EXPECT_EQ(m_messages, std::vector<std::string>{kReplace});
    EXPECT_EQ(readFile(m_target), old);
    EXPECT_EQ(fs::status(m_target).permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(m_dest / "KirunVelvoPlayer.old"));
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(waitForFile(m_dest / "old-started.txt"));
}

TEST_F(UpdaterRunTest, InstallerPackagesAreStartedAndKept) {
    const std::string old = markingScript("old-started.txt");
    writeFile(m_target, old, fs::perms(0755));
    struct Case {
        const char* name;
        bool flag;
    };
    // The first two names are run as installers by name alone; the third is run as one only
    // because --installer is given.
    const Case cases[] = {
        {"KirunSetup-1.2.bin", false}, {"kirun-setup.bin", false}, {"Kirun-1.2.bin", true}};
    for (const Case& c : cases) {
        const fs::path src = m_download / c.name;
        writeFile(src, markingScript(std::string(c.name) + ".mark"), fs::perms(0700));
        std::vector<std::string> arguments = args(kNoProcess, src);
        if (c.flag)
            arguments.push_back("--installer");
        EXPECT_EQ(run(arguments), 0) << c.name;
        // The installer runs from its own file, which stays, and the executable is left as it was.
        EXPECT_TRUE(waitForFile(m_dest / (std::string(c.name) + ".mark"))) << c.name;
        EXPECT_TRUE(fs::exists(src)) << c.name;
        EXPECT_EQ(readFile(m_target), old) << c.name;
    }
    // After an installer starts, the old player is never started again.
    EXPECT_FALSE(fs::exists(m_dest / "old-started.txt"));
}

TEST_F(UpdaterRunTest, InstallerThatCannotStartIsReportedAndThePlayerStartsAgain) {
    writeFile(m_target, markingScript("old-started.txt"), fs::perms(0755));
    const fs::path src = m_download / "KirunSetup.bin";
    writeFile(src, "not a program", fs::perms(0600));
    // A file that cannot be started gives the installer message, and the old player is started
    // again.
    EXPECT_EQ(run(args(kNoProcess, src)), 1);
    EXPECT_EQ(m_messages, std::vector<std::string>{"Failed to launch update installer."});
    EXPECT_TRUE(waitForFile(m_dest / "old-started.txt"));
}

TEST_F(UpdaterRunTest, HeldPlayerIsWaitedForAndKilledWhenItStaysTooLong) {
    struct Case {
        const char* seconds;
        updater::WaitOutcome outcome;
        int end;
    };
    // A 0.1 s sleep ends by itself within the 3 s wait; a 60 s one outlives it, is killed, and is
    // reaped as -SIGKILL.
    const Case cases[] = {
        {"0.1", updater::WaitOutcome::Ended, 0},
        {"60", updater::WaitOutcome::Terminated, -SIGKILL},
    };
    for (const Case& c : cases) {
        const pid_t pid = startSleeper(m_target, c.seconds);
        ASSERT_GT(pid, 0);
        updater::PlayerProcess process(static_cast<uint32_t>(pid));
        EXPECT_TRUE(process.running()) << c.seconds;
        EXPECT_TRUE(runsFile(process, m_target)) << c.seconds;
        EXPECT_FALSE(runsFile(process, m_dest / "another-program")) << c.seconds;
        EXPECT_EQ(process.waitForEnd(3s, 3s), c.outcome) << c.seconds;
        EXPECT_FALSE(process.running()) << c.seconds;
        EXPECT_EQ(reap(pid), c.end) << c.seconds;
    }
    // The same pid far above any pid_max: no such process exists, so waitForEnd reports
    // NotRunning.
    updater::PlayerProcess none(2147483000u);
    EXPECT_FALSE(none.exists());
    EXPECT_FALSE(none.running());
    EXPECT_EQ(none.waitForEnd(1s, 1s), updater::WaitOutcome::NotRunning);
}

TEST_F(UpdaterRunTest, WholeRunWaitsForTheRunningPlayerBeforeReplacingIt) {
    const pid_t pid = startSleeper(m_target, "60");
    ASSERT_GT(pid, 0);
    const fs::path src = m_download / "Kirun-1.2.bin";
    writeFile(src, markingScript("relaunched.txt"));
    // The live pid that runs the executable passes the check, so runUpdater waits for it, kills it
    // when it stays too long, and then replaces the file.
    EXPECT_EQ(run(args(std::to_string(pid), src)), 0);
    EXPECT_EQ(reap(pid), -SIGKILL);  // it did not end within the (short) wait
    EXPECT_EQ(readFile(m_target), markingScript("relaunched.txt"));
    EXPECT_TRUE(waitForFile(m_dest / "relaunched.txt"));
}

}  // namespace
