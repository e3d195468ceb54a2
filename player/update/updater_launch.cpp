/*
 * Starts the separate updater program that sits beside the player's executable and hands it the
 * downloaded package. launchUpdater checks that the package and the updater exist. It takes the
 * executable path and process id from hooks when they are set, and from the platform otherwise,
 * then starts the updater with the executable's folder as working folder. updaterArguments builds
 * the updater's command line: it reads the manifest's full-package flag under the mutex and adds
 * the installer flag when either that flag or the package's file name calls for it.
 */
#include "update/update_checker.h"

#include "core/folders.h"
#include "core/text_utils.h"
#include "platform/process.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUpdaterName[] = "KirunUpdater";

// An error from the query counts as "not there", so a path that cannot be examined makes the
// launch return false instead of throwing.
bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !error;
}

}  // namespace

std::vector<std::string> UpdateChecker::updaterArguments(const fs::path& packagePath,
                                                         const fs::path& playerExecutable,
                                                         uint32_t processId) const {
    bool installer = false;
    {
        // info is guarded by mutex; the lock is held only while the one flag is copied out.
        std::lock_guard lock(mutex);
        installer = info.isFullPackage;
    }
    // Only the package's own name says what it is, not the folders above it.
    if (packagePath.filename().string().find("Setup") != std::string::npos)
        installer = true;
    // Flags and values alternate; a package /tmp/u/pkg.zip, executable /opt/p/player and pid 42
    // give "--pid 42 --src /tmp/u/pkg.zip --dest /opt/p --exe player".
    std::vector<std::string> arguments = {"--pid",  std::to_string(processId),
                                          "--src",  packagePath.string(),
                                          "--dest", playerExecutable.parent_path().string(),
                                          "--exe",  playerExecutable.filename().string()};
    if (installer)
        arguments.push_back("--installer");
    return arguments;
}

bool UpdateChecker::launchUpdater(const std::wstring& packagePath) {
    if (packagePath.empty())
        return false;
    const fs::path package = pathFromWide(packagePath);
    if (!pathExists(package))
        return false;
    // A non-empty hooks.executable overrides the running program's path; only when it is empty is
    // the platform asked, and a failure there returns false.
    fs::path self = hooks.executable;
    if (self.empty()) {
        const auto running = platform::executablePath();
        if (!running)
            return false;
        self = *running;
    }
    const fs::path folder = self.parent_path();
    const fs::path updater = folder / kUpdaterName;
    if (!pathExists(updater))
        return false;
    // A hooks.processId of 0 means unset, so the current process id is passed instead.
    const uint32_t pid = hooks.processId ? hooks.processId : platform::currentProcessId();
    const auto started =
        platform::startProgram(updater, updaterArguments(package, self, pid), folder);
    if (!started)
        log("Updater could not be started");
    // Returns whether the program started; nothing waits for it, and a failed start is also
    // logged.
    return started.has_value();
}
