#pragma once
// The few operating-system calls the updater makes: waiting for the player's process,
// copying the package over the executable, starting a program.

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace updater {

enum class WaitOutcome {
    NotRunning,    // no such process: it has ended already
    NotThePlayer,  // the id now belongs to another program; left alone
    Ended,
    Terminated,  // did not end in time and was killed
};

// Holds the process by a pidfd, so a reused id can never be hit, and checks that it runs
// `playerExecutable` before waiting `wait`; then kills it and waits `afterKill` more.
WaitOutcome waitForPlayer(uint32_t pid, const std::filesystem::path& playerExecutable,
                          std::chrono::milliseconds wait, std::chrono::milliseconds afterKill);

// Copies `from` to `to`, which must not exist yet, with permission bits `mode`, flushed to
// disk; a partial `to` is removed.
[[nodiscard]] bool copyWithMode(const std::filesystem::path& from, const std::filesystem::path& to,
                                unsigned mode);

// Starts `program` without arguments in `folder`; does not wait. False when it did not start.
[[nodiscard]] bool startProgram(const std::filesystem::path& program,
                                const std::filesystem::path& folder);

}  // namespace updater
