/*
 * Starts child programs with posix_spawn from an argument vector. runProcess resolves the program
 * through findProgram and spawns it with null standard streams and default signal handling.
 * waitUntil then watches the child until the deadline; a child still alive is killed and reaped,
 * and fromStatus turns the wait status into a ProcessResult. startProgram spawns without waiting
 * and returns the process id.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

ProcessResult fromStatus(int status) {
    if (WIFEXITED(status))
        return {ProcessOutcome::Exited, WEXITSTATUS(status)};
    // Any end other than a normal exit counts as Crashed. Since no stop reports are requested,
    // that means a fatal signal.
    return {ProcessOutcome::Crashed, -1};
}

// Waits for `pid` until `deadline`; true with its status when it ended in time.
bool waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    // A pidfd lets poll() sleep until the child ends; without one, poll the status.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        // Any waitpid error other than an interrupt ends the wait with status 0.
        if (done < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (pidfd >= 0)
                close(pidfd);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The remainder is rounded up by one millisecond so a sub-millisecond rest does not poll
        // with 0: 0.4 ms left gives 1 ms. Long waits are cut into 50 ms slices.
        const int sliceMs = static_cast<int>(std::min<long long>(left.count() + 1, 50));
        if (pidfd >= 0) {
            pollfd fd{pidfd, POLLIN, 0};
            poll(&fd, 1, sliceMs);
        } else {
            // Without a pidfd the status is checked at least every 10 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(sliceMs, 10)));
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return true;
}

bool isExecutableFile(const std::string& path) {
    // access() tests execute permission for the real user id.
    return access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& program) {
    if (program.empty())
        return std::nullopt;
    if (program.find('/') != std::string::npos) {
        if (isExecutableFile(program))
            return program;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to a fixed list. An empty entry, as in the middle of /a::/b, is
    // skipped rather than taken as the current folder.
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty())
            continue;
        std::string candidate = std::string(dir) + "/" + program;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    if (argv.empty())
        return {};
    const std::optional<std::string> program = findProgram(argv[0]);
    if (!program)
        return {};
    // posix_spawn takes non-const char pointers, so the arguments are copied, and the copies
    // outlive the spawn call.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptors 0, 1 and 2 are reopened on /dev/null: input read-only, output and
    // error write-only.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling, whatever the player blocked.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Taken before the spawn, so the time spent spawning counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, program->c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return {};

    int status = 0;
    if (waitUntil(pid, deadline, status))
        return fromStatus(status);
    // Still running: end it and reap it, so it cannot touch its output any more.
    kill(pid, SIGKILL);
    // A blocking wait, repeated only on interrupts, reaps the killed child before the result is
    // returned.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {ProcessOutcome::TimedOut, -1};
}

std::optional<int> startProgram(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder) {
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(program.string());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    // An empty working folder leaves the child in the caller's current folder. The chdir action is
    // a glibc extension.
    if (!workingFolder.empty() &&
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    pid_t pid = -1;
    // No attributes are passed, so unlike runProcess the child keeps the caller's signal mask. The
    // child is not waited for here.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    return static_cast<int>(pid);
}

}  // namespace platform
