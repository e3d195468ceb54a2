/*
 * Serves byte ranges of a local file through the RangeSource interface: streamRange reads the
 * inclusive range in 64 KiB chunks, and readRange gathers those chunks into one vector.
 */
#include "setup/range_source.h"

#include <fstream>
#include <system_error>

namespace setup {

std::optional<uint64_t> FileRangeSource::size() {
    std::error_code ec;
    const auto n = std::filesystem::file_size(m_path, ec);
    if (ec || n == 0) {
        return std::nullopt;
    }
    return n;
}

// The stream's result is ignored, so a range that runs past the end of the file still returns the
// bytes read before it.
bool FileRangeSource::readRange(uint64_t first, uint64_t last, std::vector<uint8_t>& out) {
    out.clear();
    std::atomic<bool> never{false};
    (void)streamRange(first, last, never, [&](std::span<const uint8_t> chunk) {
        out.insert(out.end(), chunk.begin(), chunk.end());
        return true;
    });
    return !out.empty();
}

bool FileRangeSource::streamRange(uint64_t first, uint64_t last, const std::atomic<bool>& cancel,
                                  const ChunkSink& sink) {
    std::ifstream in(m_path, std::ios::binary);
    if (!in || last < first) {
        return false;
    }
    in.seekg(static_cast<std::streamoff>(first));
    std::vector<uint8_t> buffer(65536);
    // The bounds are inclusive: first 0 and last 9 ask for 10 bytes.
    uint64_t left = last - first + 1;
    while (left > 0) {
        // Cancel is checked before each chunk and once more after the last one.
        if (cancel) {
            return false;
        }
        const auto want = static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size()));
        in.read(reinterpret_cast<char*>(buffer.data()), want);
        const auto got = in.gcount();
        if (got <= 0) {
            return false;  // past the end of the file
        }
        if (!sink({buffer.data(), static_cast<size_t>(got)})) {
            return false;
        }
        left -= static_cast<uint64_t>(got);
    }
    return !cancel;
}

}  // namespace setup
