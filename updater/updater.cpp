#include "updater.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "updater_options.h"
#include "updater_system.h"

namespace fs = std::filesystem;

namespace updater {
namespace {

constexpr char kUsageMessage[] = "KirunUpdater must be executed with proper arguments.";
constexpr char kInvalidMessage[] = "Invalid updater parameters.";
constexpr char kNoPayloadMessage[] = "Update payload not found.";
constexpr char kInstallerMessage[] = "Failed to launch update installer.";
constexpr char kReplaceMessage[] =
    "Failed to replace application binary. Please run as administrator or update manually.";
constexpr std::size_t kMinimumArguments = 8;

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool renameQuietly(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    return !error;
}

unsigned executableMode(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0755;
}

// One try. The executable is never written in place: the copy goes to a new file beside
// it and is renamed over it, and a failed try puts the backup back, so the player stays
// runnable whatever happens.
bool replaceOnce(const fs::path& src, const fs::path& target, const fs::path& backup,
                 const fs::path& staging, unsigned mode) {
    bool movedAway = false;
    if (pathExists(target)) {
        removeQuietly(backup);
        movedAway = renameQuietly(target, backup);
    }
    removeQuietly(staging);
    if (copyWithMode(src, staging, mode) && renameQuietly(staging, target))
        return true;
    removeQuietly(staging);
    if (movedAway && !pathExists(target))
        renameQuietly(backup, target);
    return false;
}

}  // namespace

Timing scaledTiming(double scale) {
    Timing timing;
    if (!(scale > 0.0) || scale >= 1.0)
        return timing;
    auto scaled = [scale](std::chrono::milliseconds ms) {
        return std::chrono::milliseconds(static_cast<long long>(ms.count() * scale));
    };
    timing.playerWait = scaled(timing.playerWait);
    timing.afterKill = scaled(timing.afterKill);
    timing.settle = scaled(timing.settle);
    timing.retryPause = scaled(timing.retryPause);
    return timing;
}

int runUpdater(const std::vector<std::string>& arguments, const Reporter& report,
               const Timing& timing) {
    auto fail = [&](const char* message) {
        if (report)
            report(message);
        return 1;
    };
    if (arguments.size() < kMinimumArguments)
        return fail(kUsageMessage);
    const Options options = parseOptions(arguments);
    const bool installer = isInstallerMode(options);
    if (options.pid == 0 || options.src.empty() || options.dest.empty() || options.exe.empty())
        return fail(kInvalidMessage);

    const fs::path src = options.src;
    const fs::path dest = options.dest;
    const fs::path target = dest / options.exe;
    waitForPlayer(options.pid, target, timing.playerWait, timing.afterKill);
    std::this_thread::sleep_for(timing.settle);

    std::error_code error;
    const fs::file_status status = fs::status(src, error);
    if (error || !fs::exists(status))
        return fail(kNoPayloadMessage);

    if (installer) {
        // The installer takes over from here; its file stays.
        if (!startProgram(src, dest))
            return fail(kInstallerMessage);
        return 0;
    }

    const fs::path backup = dest / (options.exe + ".old");
    const fs::path staging = dest / (options.exe + ".new");
    const unsigned mode = executableMode(target);
    for (int attempt = 0; attempt < timing.copyTries; ++attempt) {
        if (replaceOnce(src, target, backup, staging, mode)) {
            removeQuietly(backup);
            removeQuietly(src);
            (void)startProgram(target, dest);  // a player that will not start is not our failure
            return 0;
        }
        std::this_thread::sleep_for(timing.retryPause);
    }
    return fail(kReplaceMessage);
}

}  // namespace updater
