#include "platform/image.h"

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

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

    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        tjFree(jpeg);
        return JpegResult::WriteFailed;
    }
    const bool written = writeAll(fd, jpeg, jpegSize);
    tjFree(jpeg);
    if (::close(fd) != 0 || !written)
        return JpegResult::WriteFailed;
    return JpegResult::Ok;
}

}  // namespace platform::image
