#pragma once
// Child programs started from an argument list (never a shell string), with a time limit.
// A child still running when its limit passes is killed and reaped before the call
// returns, so nothing it does can overlap what the caller does next.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class ProcessOutcome {
    Exited,      // ended by itself; exitCode holds its status
    NotStarted,  // the program was not found or could not be run
    TimedOut,    // killed after the limit
    Crashed,     // ended by a signal
};

struct ProcessResult {
    ProcessOutcome outcome = ProcessOutcome::NotStarted;
    int exitCode = -1;
};

// Runs argv[0] (looked up on PATH when it has no '/') with the player's environment,
// standard input, output and error on /dev/null, and waits up to `limit`.
ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// The full path of `program` found on PATH (or `program` itself when it holds a '/' and is
// executable); nullopt when there is none.
std::optional<std::string> findProgram(const std::string& program);

// Starts `program` with `arguments` as argv[1..] (argv[0] is the program's path) in
// `workingFolder`, with the player's environment and standard streams, and does not wait:
// for a program that outlives the caller. The child's process id, or nullopt when it could
// not be started.
std::optional<int> startProgram(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder);

}  // namespace platform
