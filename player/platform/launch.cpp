/*
 * Starts a child process with posix_spawn, without a shell and without waiting for it. The
 * argument vector is built with the program's path as argv[0], and the working folder is set
 * through a spawn file action.
 */
#include "launch.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::optional<int> startProgram(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder) {
    // posix_spawn needs mutable char* strings that stay alive until it returns. These copies own
    // them, and argv only points into them.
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
    // The chdir file action is a non-standard extension. An empty folder keeps the parent's
    // working directory.
    if (!workingFolder.empty() &&
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    return static_cast<int>(pid);
}

}  // namespace platform
