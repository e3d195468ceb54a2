#include "core/open_path_check.h"

#include <sys/stat.h>

#include "core/folders.h"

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
