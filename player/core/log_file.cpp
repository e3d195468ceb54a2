/*
 * Appends text to one log file through a raw descriptor, reopening it when unopened or deleted, up
 * to a byte cap. The size starts at the file's length when opened and grows with each full write;
 * m_full stays set until the file is found removed.
 */
#include "core/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Its length is reserved in every size check, so this notice always fits under the cap.
constexpr std::string_view kCapLine = "[log] size cap reached; further lines are dropped\n";

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

CappedLogFile::CappedLogFile(std::string path, std::uint64_t capBytes)
    : m_path(std::move(path)), m_capBytes(capBytes) {}

CappedLogFile::~CappedLogFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CappedLogFile::append(std::string_view text) {
    struct stat current {};
    // A link count of zero means the open file no longer has a name.
    if (m_fd >= 0 && ::fstat(m_fd, &current) == 0 && current.st_nlink == 0) {
        // Removed under us (a clean-up): start the file again.
        ::close(m_fd);
        m_fd = -1;
        m_full = false;
        m_size = 0;
    }
    if (m_fd < 0) {
        // Tried again on every line: a folder made or a disk freed later still
        // gets the rest of the run's log.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat info {};
        if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode)) {
            if ((info.st_mode & 077) != 0) {
                ::fchmod(m_fd, 0600);
            }
            m_size = static_cast<std::uint64_t>(info.st_size);
        } else if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0 || m_full) {
        return false;
    }
    // Example with a 1000-byte cap: at 900 bytes, a 60-byte line plus this 50-byte notice makes
    // 1010, so only the notice is written and later lines are dropped.
    if (m_size + text.size() + kCapLine.size() > m_capBytes) {
        m_full = true;
        if (writeAll(m_fd, kCapLine)) {
            m_size += kCapLine.size();
        }
        return false;
    }
    if (!writeAll(m_fd, text)) {
        return false;
    }
    m_size += text.size();
    return true;
}
