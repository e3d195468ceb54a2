/*
 * Starts child processes with posix_spawnp, passing the parent's environment and an optional
 * working folder, and waits for them with waitpid. runProcess chains the two to report whether a
 * command started and exited with 0.
 */
#include "process.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace test_support {

pid_t spawnProcess(std::vector<std::string> argv, const std::filesystem::path& workingFolder,
                   const std::string& program) {
    if (argv.empty())
        return -1;
    // The pointers point into argv, which this call owns and which outlives posix_spawnp. The
    // array ends in the null pointer that an argv vector needs.
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child only; the test's own working folder stays as it
    // is.
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    const std::string& file = program.empty() ? argv[0] : program;
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, file.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number rather than setting errno, so any nonzero result maps
    // to -1.
    return error == 0 ? pid : -1;
}

bool waitForSuccess(pid_t pid) {
    int status = 0;
    // A pid of -1 from spawnProcess fails before waitpid is called. A child killed by a signal
    // also fails, because WIFEXITED is false for it.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool runProcess(std::vector<std::string> argv) {
    return waitForSuccess(spawnProcess(std::move(argv)));
}

}  // namespace test_support
