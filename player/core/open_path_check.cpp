/*
 * Makes a path given to the player absolute and sorts it by one stat call, which follows links.
 * Any stat failure counts as Missing, whatever its cause.
 */
#include "core/open_path_check.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "core/folders.h"

std::wstring absoluteOpenPath(std::wstring_view path) {
    if (path.empty() || path.front() == L'/') {
        return std::wstring(path);
    }
    std::error_code error;
    // If the current folder cannot be resolved, the path is returned as given rather than dropped.
    const std::filesystem::path absolute = std::filesystem::absolute(pathFromWide(path), error);
    return error ? std::wstring(path) : wideFromPath(absolute);
}

OpenPathKind classifyOpenPath(std::wstring_view path) {
    if (path.empty()) {
        return OpenPathKind::Missing;
    }
    struct stat info {};
    if (::stat(pathFromWide(path).c_str(), &info) != 0) {
        return OpenPathKind::Missing;
    }
    if (S_ISREG(info.st_mode)) {
        return OpenPathKind::RegularFile;
    }
    if (S_ISDIR(info.st_mode)) {
        return OpenPathKind::Folder;
    }
    return OpenPathKind::NotRegularFile;
}
