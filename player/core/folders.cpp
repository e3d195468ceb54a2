#include "core/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

#include "core/text_utils.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Copies what `from` holds into `to` without overwriting anything `to` already has, then
// removes `from` when nothing is left behind; a failure keeps the legacy data in place.
void mergeLegacyInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    bool complete = true;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), from, ec);
        if (ec) {
            complete = false;
            break;
        }
        const fs::path target = to / relative;
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
            if (ec) {
                complete = false;
            }
            continue;
        }
        if (!fs::exists(target, ec)) {
            fs::copy_file(it->path(), target, ec);
            if (ec) {
                complete = false;
            }
        }
    }
    if (!ec && complete) {
        fs::remove_all(from, ec);
    }
}

}  // namespace

fs::path pathFromWide(std::wstring_view path) {
    return fs::path(platform::encodeFileName(path));
}

std::wstring wideFromPath(const fs::path& path) {
    return platform::decodeFileName(path.native());
}

namespace {

constexpr std::wstring_view kSupportedVideoExtensions[] = {L".mp4",  L".mkv", L".webm", L".mov",
                                                           L".m4v",  L".avi", L".ts",   L".mts",
                                                           L".m2ts", L".wmv", L".flv"};

}  // namespace

bool isSupportedVideoExtension(std::wstring_view ext) {
    if (ext.empty())
        return false;
    std::wstring lower = toLowerWide(std::wstring(ext));
    if (lower.front() != L'.')
        lower.insert(lower.begin(), L'.');
    for (std::wstring_view known : kSupportedVideoExtensions) {
        if (lower == known)
            return true;
    }
    return false;
}

bool isVideoFile(std::wstring_view path) {
    const std::filesystem::path name = pathFromWide(path).filename();
    return isSupportedVideoExtension(wideFromPath(name.extension()));
}

std::wstring appDataDirectory() {
    fs::path base;
    if (const auto local = platform::localAppDataFolder(); local && !local->empty()) {
        base = *local;
    } else {
        // Never the shared temporary folder itself: a private per-user one (0700).
        base = platform::privateTempFolder();
    }
    const fs::path current = base / "com.kirun.velvoplayer";
    const fs::path legacy = base / "com.kirun.player";

    // Concurrent first calls (start-up, engine, setup threads) must not copy the legacy
    // folder twice or remove it while another call still copies it.
    static std::mutex migrationMutex;
    std::lock_guard lock(migrationMutex);
    std::error_code ec;
    const fs::file_status legacyStatus = fs::status(legacy, ec);
    if (legacyStatus.type() != fs::file_type::none &&
        legacyStatus.type() != fs::file_type::not_found) {
        std::error_code currentEc;
        const fs::file_status currentStatus = fs::status(current, currentEc);
        const bool currentExists = !currentEc && currentStatus.type() != fs::file_type::not_found;
        if (!currentExists) {
            fs::create_directories(current, ec);
            ec.clear();
            fs::copy(legacy, current,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            if (!ec) {
                fs::remove_all(legacy, ec);
            }
        } else {
            // Both exist (also after a failed copy): bring over only what current lacks.
            mergeLegacyInto(legacy, current);
        }
    }
    fs::create_directories(current, ec);
    return wideFromPath(current);
}

std::wstring exeDirectory() {
    const auto exe = platform::executablePath();
    if (!exe || !exe->has_parent_path()) {
        return {};
    }
    return wideFromPath(exe->parent_path());
}

namespace {

// A folder of this user that nobody else may enter; false when it cannot be.
bool makePrivateFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    return (info.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::wstring resolveLogsDirectory() {
    if (const auto state = platform::stateFolder(); state && !state->empty()) {
        const fs::path candidate = *state / "com.kirun.velvoplayer" / "logs";
        if (makePrivateFolder(candidate)) {
            return wideFromPath(candidate);
        }
    }
    const std::wstring fallback = appDataDirectory() + L"/logs";
    (void)makePrivateFolder(pathFromWide(fallback));
    return fallback;
}

const std::wstring& logsDirectory() {
    static const std::wstring folder = resolveLogsDirectory();
    return folder;
}
