#include "updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // `name` in the folder open at `folder` names this very file.
    bool isAt(int folder, const std::string& name) const {
        struct stat st {};
        return valid() && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               st.st_dev == m_stat.st_dev && st.st_ino == m_stat.st_ino;
    }
    // Its own path still names it (nothing was put in its place meanwhile).
    bool inPlace() const { return isAt(AT_FDCWD, m_path); }

private:
    fs::path m_path;
    int m_fd = -1;
    struct stat m_stat {};
};

// A descriptor closed with its holder.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// What is at `name` in the folder open at `folder`, never through a link. Opened for
// reading where it can be, else only to be looked at.
int openEntry(int folder, const std::string& name) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | kFlags);
    return fd >= 0 || errno != EACCES ? fd : ::openat(folder, name.c_str(), O_PATH | kFlags);
}

// A program the player could have been started from: a regular file with an execute bit,
// an ELF image or a script. A document in the player's place is never taken for one.
bool isPlayerExecutable(int fd, const struct stat& st) {
    char head[4] = {};
    const bool regular = S_ISREG(st.st_mode) && (st.st_mode & 0111);
    const bool read =
        regular && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    return read && (std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0 ||
                    std::memcmp(head, "#!", 2) == 0);
}

// The folder its text names: "." and ".." are resolved by the text and separators after the
// last name dropped, so "app/", "app//." and "app/sub/.." all name the entry "app" itself, and
// a link there is then seen as one rather than followed ("app/../real" is "real"). A leading
// ".." is left to the kernel: it is the working folder's real parent. Links in the folders
// above stay followed, as an ordinary system has them.
std::string folderNamedByText(const std::string& path) {
    std::string folder = fs::path(path).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool pathExists(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file, a link or an empty folder.
void removeQuietly(int folder, const std::string& name) {
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno == EISDIR)
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

bool renameQuietly(int folder, const std::string& from, const std::string& to) {
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

// One try, in the folder open at `folder`. The executable is never written in place: the
// copy goes to a new file beside it and is renamed over it, and a failed try puts the
// backup back, so the player stays runnable whatever happens.
bool replaceOnce(const Package& package, int folder, const std::string& target,
                 const std::string& backup, const std::string& staging, unsigned mode) {
    bool movedAway = false;
    if (pathExists(folder, target)) {
        removeQuietly(folder, backup);
        movedAway = renameQuietly(folder, target, backup);
    }
    removeQuietly(folder, staging);
    if (copyWithMode(package.fd(), folder, staging, mode) && renameQuietly(folder, staging, target))
        return true;
    removeQuietly(folder, staging);
    if (movedAway && !pathExists(folder, target))
        renameQuietly(folder, backup, target);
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
    const std::string& target = options.exe;
    const std::string backup = options.exe + ".old";
    const std::string staging = options.exe + ".new";
    const Package package(src);
    if (!package.valid())
        return fail(kNoPayloadMessage);
    // The folder checked is the folder written: every later step goes through this
    // descriptor, so a link put in its place meanwhile leads nowhere.
    const Descriptor dest(::open(folderNamedByText(options.dest).c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dest.get() < 0)
        return fail(kInvalidMessage);
    if (package.isAt(dest.get(), target) || package.isAt(dest.get(), backup) ||
        package.isAt(dest.get(), staging))
        return fail(kInvalidMessage);
    // `dest` must be the running player's folder; with the player gone, it must at least
    // hold a program where the player's executable would be.
    const Descriptor program(openEntry(dest.get(), target));
    struct stat checked {};
    if (program.get() < 0 || ::fstat(program.get(), &checked) != 0)
        return fail(kInvalidMessage);
    PlayerProcess player(options.pid);
    const bool runsTarget = player.running() && S_ISREG(checked.st_mode) && player.runs(checked);
    // Asked again: the player is quitting meanwhile, and once it has ended its program can
    // no longer be read.
    if (!runsTarget && (player.running() || !isPlayerExecutable(program.get(), checked)))
        return fail(kInvalidMessage);

    player.waitForEnd(timing.playerWait, timing.afterKill);
    const auto sleep = [&](std::chrono::milliseconds pause) {
        if (timing.sleep)
            timing.sleep(pause);
        else
            std::this_thread::sleep_for(pause);
    };
    sleep(timing.settle);
    // From here on the player is gone: whatever fails, it is started again as it was.
    const fs::path restart = fs::path(".") / target;
    auto failAndRestart = [&](const char* message) {
        (void)startProgram(restart, dest.get());
        return fail(message);
    };

    if (installer) {
        // The installer takes over from here; its file stays.
        if (!package.inPlace() || !startProgram(src, dest.get()))
            return failAndRestart(kInstallerMessage);
        return 0;
    }

    // The mode of the program checked, whatever its name points to by now.
    const unsigned mode = checked.st_mode & 07777;
    for (int attempt = 0; attempt < timing.copyTries; ++attempt) {
        if (replaceOnce(package, dest.get(), target, backup, staging, mode)) {
            removeQuietly(dest.get(), backup);
            if (package.inPlace()) {
                std::error_code ignored;
                fs::remove(src, ignored);
            }
            // A player that will not start is not our failure.
            (void)startProgram(restart, dest.get());
            return 0;
        }
        sleep(timing.retryPause);
    }
    return failAndRestart(kReplaceMessage);
}

}  // namespace updater
