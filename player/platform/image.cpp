#include "platform/image.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

namespace platform::image {
namespace {

bool writeAll(int fd, const unsigned char* data, unsigned long size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<unsigned long>(n);
    }
    return true;
}

// Gives the finished temporary file its name. Exclusive: never over an existing
// file (link, or a no-replace rename where the file system has no hard links).
bool moveIntoPlace(const std::string& temp, const std::filesystem::path& path, bool exclusive) {
    if (!exclusive) {
        return ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (::link(temp.c_str(), path.c_str()) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

JpegResult writeJpegBgra(const std::filesystem::path& path, std::span<const uint8_t> bgra,
                         int width, int height, float quality, bool exclusive) {
    if (width <= 0 || height <= 0 ||
        bgra.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return JpegResult::BadArguments;

    tjhandle encoder = tjInitCompress();
    if (!encoder)
        return JpegResult::EncodeFailed;
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100.0f)), 1, 100);
    const int rc = tjCompress2(encoder, bgra.data(), width, width * 4, height, TJPF_BGRX, &jpeg,
                               &jpegSize, TJSAMP_420, q, TJFLAG_ACCURATEDCT);
    tjDestroy(encoder);
    if (rc != 0 || !jpeg) {
        tjFree(jpeg);
        return JpegResult::EncodeFailed;
    }

    // Written under a temporary name and moved into place only when complete, so a
    // full disk or an I/O error never leaves a truncated picture behind.
    std::string partName = ".";
    partName += path.filename().string();
    partName += ".part-XXXXXX";
    std::string temp = (path.parent_path() / partName).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        tjFree(jpeg);
        return JpegResult::WriteFailed;
    }
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, jpeg, jpegSize) && ::fsync(fd) == 0;
    tjFree(jpeg);
    ok = ::close(fd) == 0 && ok;
    if (!ok || !moveIntoPlace(temp, path, exclusive)) {
        ::unlink(temp.c_str());
        return JpegResult::WriteFailed;
    }
    return JpegResult::Ok;
}

}  // namespace platform::image
