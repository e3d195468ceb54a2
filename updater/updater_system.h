#pragma once
// The few operating-system calls the updater makes: holding and waiting for the player's
// process, copying the package over the executable, starting a program.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace updater {

enum class WaitOutcome {
    NotRunning,  // no such process: it has ended already
    Ended,
    Terminated,  // did not end in time and was killed
};

// A process held by a pidfd from construction on, so a reused id can never be hit.
class PlayerProcess {
public:
    explicit PlayerProcess(uint32_t pid);
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    // The id named a process when this was made (it may have ended since).
    bool exists() const;
    // Still running now.
    bool running() const;
    // Runs the file `executable` was taken of (its device and inode).
    bool runs(const struct stat& executable) const;
    // Waits `wait` for it to end, then kills it and waits `afterKill` more.
    WaitOutcome waitForEnd(std::chrono::milliseconds wait, std::chrono::milliseconds afterKill);

private:
    uint32_t m_pid;
    int m_pidfd;
};

// Copies the whole file open at `from` (read from its start) to `name` in the folder open at
// `folder`, which must not exist yet, with permission bits `mode`, flushed to disk; a
// partial copy is removed.
[[nodiscard]] bool copyWithMode(int from, int folder, const std::string& name, unsigned mode);

// Starts `program` without arguments in the folder open at `folder`, where a relative
// `program` is found; does not wait. False when it did not start.
[[nodiscard]] bool startProgram(const std::filesystem::path& program, int folder);

}  // namespace updater
