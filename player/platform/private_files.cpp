/*
 * Makes a folder and files that only the effective user can reach, using raw POSIX calls. The
 * folder check runs lstat after mkdir, so an existing entry is accepted only if it passes the same
 * tests. NewFile owns one descriptor from an exclusive create to a synced close.
 */
#include "private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ensurePrivateFolder(const std::filesystem::path& folder) {
    // EEXIST falls through to the checks below, which decide whether the existing entry may be
    // used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    // A link, another user's folder or one others may enter could be swapped under us.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

NewFile::~NewFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NewFile::create(const std::filesystem::path& path, unsigned mode) {
    if (m_fd >= 0)
        return false;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode & 0700));
    return m_fd >= 0;
}

bool NewFile::write(std::span<const uint8_t> bytes) {
    if (m_fd < 0)
        return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool NewFile::close() {
    if (m_fd < 0)
        return false;
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    // Reset even when fsync or close failed, so the destructor never closes the descriptor twice.
    m_fd = -1;
    return synced && closed;
}

}  // namespace platform
