/*
 * Finds per-user folders, clock readings and process facts on a POSIX system. Folder lookups start
 * from HOME, or from the password database when HOME is unset or relative. An absolute XDG
 * variable then overrides the home-relative default, and the Pictures folder also reads
 * user-dirs.dirs from the config folder. privateTempFolder is the only part with state: a static
 * guarded by a mutex remembers a mkdtemp fallback, so later calls reuse it while it stays private.
 */
#include "player/platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// HOME wins only when it is absolute. Otherwise the password entry of the real user id is read
// into a 16 KiB buffer. A failed lookup, an entry that does not fit, or a relative or missing home
// directory all give nullopt.
std::optional<fs::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return fs::path(home);
    }
    passwd pw{};
    passwd* result = nullptr;
    std::string buf(16384, '\0');
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/') {
        return fs::path(result->pw_dir);
    }
    return std::nullopt;
}

// An XDG base-folder variable counts only when it holds an absolute path.
std::optional<fs::path> xdgFolder(const char* variable, const char* homeRelative) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') {
        return fs::path(v);
    }
    auto home = homeFolder();
    if (!home) {
        return std::nullopt;
    }
    // Example: with XDG_CONFIG_HOME unset and HOME=/home/u, configFolder gives /home/u/.config.
    return *home / homeRelative;
}

// Value of `name` in user-dirs.dirs: NAME="$HOME/rel" or NAME="/abs", shell quoting.
std::optional<fs::path> userDir(const fs::path& file, std::string_view name, const fs::path& home) {
    std::ifstream in(file);
    std::string line;
    std::optional<fs::path> found;
    // Each line is parsed on its own; a line that does not fit the pattern is skipped rather than
    // ending the scan.
    while (std::getline(in, line)) {
        std::string_view s(line);
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
            s.remove_prefix(1);
        }
        // The prefix test alone would also accept a longer name such as XDG_PICTURES_DIRX; the '='
        // check below rejects it.
        if (s.empty() || s.front() == '#' || s.substr(0, name.size()) != name) {
            continue;
        }
        s.remove_prefix(name.size());
        if (s.empty() || s.front() != '=') {
            continue;
        }
        s.remove_prefix(1);
        if (s.empty() || s.front() != '"') {
            continue;
        }
        s.remove_prefix(1);
        std::string value;
        bool closed = false;
        // A backslash takes the next character literally, and a backslash at the very end is kept
        // as itself. A value without a closing quote makes the whole line count for nothing.
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                value.push_back(s[++i]);
            } else if (s[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(s[i]);
            }
        }
        if (!closed) {
            continue;
        }
        constexpr std::string_view kHome = "$HOME";
        // Example: "$HOME/Bilder" gives home/Bilder and "$HOME" alone gives home. "$HOMEX/a" fails
        // this test and is not absolute either, so that line changes nothing.
        if (value.compare(0, kHome.size(), kHome) == 0 &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            std::string rest = value.substr(kHome.size());
            // Leading slashes are stripped because home / "/x" would replace home with the
            // absolute path /x.
            while (!rest.empty() && rest.front() == '/') {
                rest.erase(0, 1);
            }
            found = rest.empty() ? home : home / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value);
        }
        // The last assignment wins, as when the file is sourced by a shell.
    }
    return found;
}

// True when `path` is a real folder (not a link) owned by us with no group or
// other access; a folder of ours with a wider mode is narrowed. Works on the
// opened folder so a swapped entry cannot redirect the check.
bool isPrivateFolder(const fs::path& path) {
    // O_NOFOLLOW makes open fail on a symbolic link, so fstat describes the folder itself, and the
    // owner must be the effective user.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // 077 selects the group and other permission bits. Any set bit narrows the mode to 0700, and a
    // failed fchmod makes the folder count as not private.
    if (ok && (st.st_mode & 077) != 0) {
        ok = fchmod(fd, 0700) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace

double monotonicClockSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Example: tv_sec 5 and tv_nsec 250000000 give 5.25.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

LocalTime localTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    const time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &t);
    // tm counts years from 1900 and months from 0, hence the offsets. Milliseconds are truncated
    // from the nanoseconds of the same reading, so every field describes one instant.
    return {t.tm_year + 1900,
            t.tm_mon + 1,
            t.tm_mday,
            t.tm_hour,
            t.tm_min,
            t.tm_sec,
            static_cast<int>(ts.tv_nsec / 1000000)};
}

uint32_t currentProcessId() {
    return static_cast<uint32_t>(getpid());
}

std::optional<fs::path> executablePath() {
    std::error_code ec;
    // /proc/self/exe is a link to the running binary; a read error or an empty target gives
    // nullopt.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) {
        return std::nullopt;
    }
    return p;
}

std::optional<fs::path> localAppDataFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> stateFolder() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

std::optional<fs::path> configFolder() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> picturesFolder() {
    // Home is required even when user-dirs.dirs holds an absolute path, because $HOME values in
    // that file expand against it.
    auto home = homeFolder();
    if (!home) {
        return std::nullopt;
    }
    if (auto config = configFolder()) {
        if (auto dir = userDir(*config / "user-dirs.dirs", "XDG_PICTURES_DIR", *home)) {
            return dir;
        }
    }
    // A missing file, a missing key or an unusable value all end up here.
    return *home / "Pictures";
}

fs::path privateTempFolder() {
    // The mutex serializes callers because the mkdir-and-check sequence and the static fallback
    // path are shared by all of them.
    static std::mutex mutex;
    static fs::path fallback;  // a folder made by mkdtemp when the usual name is taken
    std::lock_guard lock(mutex);

    fs::path base = "/tmp";
    // TMPDIR is used only when it is absolute and stat, which follows links, finds a folder there;
    // otherwise /tmp.
    if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') {
        struct stat st {};
        if (stat(t, &st) == 0 && S_ISDIR(st.st_mode)) {
            base = t;
        }
    }
    // Example: effective uid 1000 with no TMPDIR gives /tmp/kirun-1000.
    const fs::path usual = base / ("kirun-" + std::to_string(geteuid()));
    // EEXIST means something already holds the name; isPrivateFolder then decides whether it is a
    // private folder of ours.
    if (mkdir(usual.c_str(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(usual)) {
            return usual;
        }
    }
    // The usual name is someone else's, a link or not a folder: never use it.
    if (!fallback.empty() && fallback.parent_path() == base && isPrivateFolder(fallback)) {
        return fallback;
    }
    // mkdtemp replaces XXXXXX with a unique suffix and creates the folder with mode 0700.
    std::string pattern = (base / ("kirun-" + std::to_string(geteuid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        // An empty path tells the caller that no private folder could be made.
        return {};
    }
    fallback = pattern;
    return fallback;
}

}  // namespace platform
