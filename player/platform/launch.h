#pragma once
// Starting another program with an argument list: no shell, nothing re-quoted.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts `program` with `arguments` as argv[1..] (argv[0] is the program's path) in
// `workingFolder`, inheriting the environment, and does not wait for it. The child's
// process id, or nullopt when it could not be started.
std::optional<int> startProgram(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder);

}  // namespace platform
