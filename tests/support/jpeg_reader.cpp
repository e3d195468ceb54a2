/*
 * Decodes a whole JPEG file with TurboJPEG into DecodedJpeg. The header call fills in width and
 * height, then the pixels are decoded as packed RGB into a buffer of width × height × 3 bytes.
 */
#include "jpeg_reader.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>

namespace test_support {

bool decodeJpeg(const std::filesystem::path& path, DecodedJpeg& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A missing or unreadable file reads as no bytes.
    if (bytes.empty())
        return false;
    tjhandle d = tjInitDecompress();
    int sub = 0, cs = 0;
    bool ok =
        tjDecompressHeader3(d, bytes.data(), bytes.size(), &out.width, &out.height, &sub, &cs) == 0;
    if (ok) {
        out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
        // A pitch of 0 makes TurboJPEG use width × 3 as the row stride, which matches the buffer's
        // size. The handle is destroyed on both the success and the failure path.
        ok = tjDecompress2(d, bytes.data(), bytes.size(), out.rgb.data(), out.width, 0, out.height,
                           TJPF_RGB, 0) == 0;
    }
    tjDestroy(d);
    return ok;
}

}  // namespace test_support
