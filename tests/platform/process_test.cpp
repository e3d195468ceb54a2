/*
 * Runs real system programs through runProcess, findProgram and startProgram, and checks the
 * outcome and exit code for normal, signalled and unstartable children, the killing and reaping of
 * a child past its time limit, lookup of programs by bare name and by path, and that startProgram
 * passes arguments unchanged and runs in the given folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/process.h"

namespace {

using platform::ProcessOutcome;
using namespace std::chrono_literals;

// Where there is no exit status (a signal, a program that cannot start, an empty argv), exitCode
// is expected to be -1.
TEST(Process, OutcomesOfChildren) {
    struct Case {
        std::vector<std::string> argv;
        ProcessOutcome outcome;
        int exitCode;
    };
    const Case cases[] = {
        {{"true"}, ProcessOutcome::Exited, 0},
        {{"sh", "-c", "exit 7"}, ProcessOutcome::Exited, 7},
        // Arguments reach the child as they are: no shell splits or expands them.
        {{"test", "a b;*", "=", "a b;*"}, ProcessOutcome::Exited, 0},
        {{"sh", "-c", "kill -TERM $$"}, ProcessOutcome::Crashed, -1},
        {{"no-such-program-here"}, ProcessOutcome::NotStarted, -1},
        {{}, ProcessOutcome::NotStarted, -1},
    };
    for (const Case& c : cases) {
        const platform::ProcessResult r = platform::runProcess(c.argv, 10s);
        // The last argument labels a failing case, since the table has no names.
        EXPECT_EQ(r.outcome, c.outcome) << (c.argv.empty() ? "" : c.argv.back());
        EXPECT_EQ(r.exitCode, c.exitCode) << (c.argv.empty() ? "" : c.argv.back());
    }
}

// The pid file path arrives as $0; exec keeps the same pid, so the recorded pid belongs to the
// sleeping process that must be killed after 200 ms.
TEST(Process, ChildPastItsLimitIsKilledBeforeTheCallReturns) {
    const std::filesystem::path pidFile =
        std::filesystem::temp_directory_path() / ("process_test_" + std::to_string(getpid()));
    const platform::ProcessResult r = platform::runProcess(
        {"sh", "-c", "echo $$ > \"$0\"; exec sleep 30", pidFile.string()}, 200ms);
    EXPECT_EQ(r.outcome, ProcessOutcome::TimedOut);
    pid_t child = 0;
    // The file is read only after runProcess has returned, by which time the shell has written it
    // well before the limit.
    std::ifstream(pidFile) >> child;
    std::filesystem::remove(pidFile);
    ASSERT_GT(child, 0);
    // Reaped: the pid no longer names our child.
    EXPECT_NE(kill(child, 0), 0);
}

// A bare name and an absolute path are both found; a path that does not exist and an empty name
// are not.
TEST(Process, FindProgram) {
    EXPECT_TRUE(platform::findProgram("sh"));
    EXPECT_TRUE(platform::findProgram("/bin/sh"));
    EXPECT_FALSE(platform::findProgram("/no/such/sh"));
    EXPECT_FALSE(platform::findProgram(""));
}

// After the -c script, "sh" becomes $0 and the rest become $@. printf brackets each argument, so
// any splitting or expansion would show; pwd proves the child ran in the folder whose name
// contains a space.
TEST(Process, StartedProgramGetsItsArgumentsAsTheyAreInItsFolder) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("process_start_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "a b");
    const auto pid = platform::startProgram("/bin/sh",
                                            {"-c", "pwd > out.txt; printf '[%s]' \"$@\" >> out.txt",
                                             "sh", "two words", "\"quoted\"", "$HOME;x"},
                                            folder / "a b");
    ASSERT_TRUE(pid);
    int status = 0;
    // The test reaps the child itself, so the file is complete before it is read.
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    std::ifstream in(folder / "a b" / "out.txt");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, (folder / "a b").string() + "\n[two words][\"quoted\"][$HOME;x]");
    // A program that does not exist yields an empty result.
    EXPECT_FALSE(platform::startProgram(folder / "missing", {}, folder));
    std::filesystem::remove_all(folder);
}

}  // namespace
