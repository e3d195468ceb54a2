/*
 * Wraps the Linux calls the updater needs. A pidfd for the player's process is opened once in the
 * constructor, then polled to learn when the process ended, used to compare its executable through
 * /proc, and used to send SIGKILL. copyWithMode writes a new file into a folder from an already
 * open descriptor, and startProgram spawns a program after changing into a folder given as a
 * descriptor. Failures come back as false or as a WaitOutcome.
 */
#include "updater_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace updater {
namespace {

// Yields -1 when the id names no process or the call fails, which the class then treats as a
// process that does not exist.
int pidfdOpen(uint32_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool pidfdKill(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

// True once the process behind `pidfd` has ended, waiting at most `wait`.
bool waitEnded(int pidfd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{pidfd, POLLIN, 0};
        // A pidfd turns readable once its process has ended; a passed deadline polls with timeout
        // 0, so a zero wait is a single check that does not block.
        const int rc = ::poll(&fd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        // EINTR loops back with the time left taken from the fixed deadline; any other error
        // counts as not ended.
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

PlayerProcess::PlayerProcess(uint32_t pid) : m_pid(pid), m_pidfd(pidfdOpen(pid)) {}

PlayerProcess::~PlayerProcess() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool PlayerProcess::exists() const {
    return m_pidfd >= 0;
}

bool PlayerProcess::running() const {
    return m_pidfd >= 0 && !waitEnded(m_pidfd, std::chrono::milliseconds(0));
}

bool PlayerProcess::runs(const struct stat& executable) const {
    if (m_pidfd < 0)
        return false;
    struct stat running {};
    // Read after the pidfd is held: from here on the id cannot change hands.
    const std::string link = "/proc/" + std::to_string(m_pid) + "/exe";
    if (::stat(link.c_str(), &running) != 0)
        return false;
    return running.st_dev == executable.st_dev && running.st_ino == executable.st_ino;
}

WaitOutcome PlayerProcess::waitForEnd(std::chrono::milliseconds wait,
                                      std::chrono::milliseconds afterKill) {
    if (m_pidfd < 0)
        return WaitOutcome::NotRunning;
    if (waitEnded(m_pidfd, wait))
        return WaitOutcome::Ended;
    // The kill's result is not checked, and Terminated is returned whether or not the process
    // ended within afterKill.
    pidfdKill(m_pidfd);
    waitEnded(m_pidfd, afterKill);
    return WaitOutcome::Terminated;
}

bool copyWithMode(int in, int folder, const std::string& name, unsigned mode) {
    // Rewinds so the copy does not depend on where earlier reads left the offset.
    if (::lseek(in, 0, SEEK_SET) != 0)
        return false;
    // O_EXCL with O_NOFOLLOW makes the open fail if anything, a symbolic link included, already
    // has this name.
    const int out =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode & 07777));
    if (out < 0)
        return false;
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // read returns 0 at end of file, which is success; a negative count other than EINTR
            // ends the copy as a failure.
            ok = n == 0;
            break;
        }
        // write may take only part of the buffer, so it is called again until all n bytes are out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // The umask must not take away the bits the old executable had.
    ok = ok && ::fchmod(out, static_cast<mode_t>(mode & 07777)) == 0 && ::fsync(out) == 0;
    // Close runs even after a failure so the descriptor is released, and an error from close also
    // fails the copy.
    ok = ::close(out) == 0 && ok;
    if (!ok)
        ::unlinkat(folder, name.c_str(), 0);
    return ok;
}

bool startProgram(const std::filesystem::path& program, int folder) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The child changes into the folder before exec, so a relative program path is resolved from
    // there.
    if (posix_spawn_file_actions_addfchdir_np(&actions, folder) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    // The child's pid is not kept; the new program is never waited for.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

}  // namespace updater
