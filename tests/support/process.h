#pragma once
// Child processes for tests, started without a shell.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Starts `argv` (argv[0] looked up on PATH unless `program` names the file to run) in
// `workingFolder` when given. The child's pid, or -1 when it could not start.
pid_t spawnProcess(std::vector<std::string> argv, const std::filesystem::path& workingFolder = {},
                   const std::string& program = {});

// Waits for `pid` to end; true when it exited with 0.
bool waitForSuccess(pid_t pid);

// Runs `argv` to its end; true when it started and exited with 0.
bool runProcess(std::vector<std::string> argv);

}  // namespace test_support
