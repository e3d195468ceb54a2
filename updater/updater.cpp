#include "updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

// The package, held open from the first check on, so the bytes copied are the bytes checked.
class Package {
public:
    // Only a regular file of ours; never a link, a FIFO or a device.
    explicit Package(const fs::path& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        if (::fstat(m_fd, &m_stat) != 0 || !S_ISREG(m_stat.st_mode) ||
            m_stat.st_uid != ::geteuid()) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Package() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // `path` names this very file.
    bool isAt(const fs::path& path) const {
        struct stat st {};
        return valid() && ::lstat(path.c_str(), &st) == 0 && st.st_dev == m_stat.st_dev &&
               st.st_ino == m_stat.st_ino;
    }
    // Its own path still names it (nothing was put in its place meanwhile).
    bool inPlace() const { return isAt(m_path); }

private:
    fs::path m_path;
    int m_fd = -1;
    struct stat m_stat {};
};

bool isRegularFile(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program the player could have been started from: a regular file with an execute bit,
// an ELF image or a script. A document in the player's place is never taken for one.
bool isPlayerExecutable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char head[4] = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
    const bool read = regular && ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    return read && (std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0 ||
                    std::memcmp(head, "#!", 2) == 0);
}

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
bool replaceOnce(const Package& package, const fs::path& target, const fs::path& backup,
                 const fs::path& staging, unsigned mode) {
    bool movedAway = false;
    if (pathExists(target)) {
        removeQuietly(backup);
        movedAway = renameQuietly(target, backup);
    }
    removeQuietly(staging);
    if (copyWithMode(package.fd(), staging, mode) && renameQuietly(staging, target))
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

    // Everything is checked before the player is touched: a refused run changes nothing.
    const auto hasNul = [](const std::string& text) { return text.find('\0') != text.npos; };
    if (!isPlainFileName(options.exe) || hasNul(options.src) || hasNul(options.dest))
        return fail(kInvalidMessage);
    const fs::path src = options.src;
    const fs::path dest = options.dest;
    const fs::path target = dest / options.exe;
    const fs::path backup = dest / (options.exe + ".old");
    const fs::path staging = dest / (options.exe + ".new");
    const Package package(src);
    if (!package.valid())
        return fail(kNoPayloadMessage);
    if (package.isAt(target) || package.isAt(backup) || package.isAt(staging))
        return fail(kInvalidMessage);
    // `dest` must be the running player's folder; with the player gone, it must at least
    // hold a program where the player's executable would be.
    PlayerProcess player(options.pid);
    const bool runsTarget = player.running() && isRegularFile(target) && player.runs(target);
    // Asked again: the player is quitting meanwhile, and once it has ended its program can
    // no longer be read.
    if (!runsTarget && (player.running() || !isPlayerExecutable(target)))
        return fail(kInvalidMessage);

    player.waitForEnd(timing.playerWait, timing.afterKill);
    std::this_thread::sleep_for(timing.settle);
    // From here on the player is gone: whatever fails, it is started again as it was.
    auto failAndRestart = [&](const char* message) {
        (void)startProgram(target, dest);
        return fail(message);
    };

    if (installer) {
        // The installer takes over from here; its file stays.
        if (!package.inPlace() || !startProgram(src, dest))
            return failAndRestart(kInstallerMessage);
        return 0;
    }

    const unsigned mode = executableMode(target);
    for (int attempt = 0; attempt < timing.copyTries; ++attempt) {
        if (replaceOnce(package, target, backup, staging, mode)) {
            removeQuietly(backup);
            if (package.inPlace())
                removeQuietly(src);
            (void)startProgram(target, dest);  // a player that will not start is not our failure
            return 0;
        }
        std::this_thread::sleep_for(timing.retryPause);
    }
    return failAndRestart(kReplaceMessage);
}

}  // namespace updater
