#pragma once
// Byte ranges of one archive over HTTPS. A ranged GET must be answered 206;
// a 200 (the whole file) is taken only when the range is the whole file, so a
// server that ignores Range never makes us buffer the archive.

#include <chrono>
#include <functional>
#include <string>

#include "platform/http.h"
#include "setup/range_source.h"

namespace setup {

struct HttpArchive {
    std::string url;  // https://host[:port]/path
    std::string userAgent;
    std::string caBundlePath;  // "" = the system's trust store
    std::chrono::milliseconds stallTimeout{15000};
    // An answer that trickles in below this floor fails like a stalled one.
    platform::http::SpeedFloor speedFloor;
    // Waits between buffered attempts; tests make them short.
    std::function<void(std::chrono::milliseconds)> sleep;
    // When set, ends every request of the source within about a second (the size and the
    // buffered reads then fail, with no further attempt). Must outlive the source.
    const std::atomic<bool>* cancel = nullptr;
};

class HttpRangeSource final : public RangeSource {
public:
    explicit HttpRangeSource(HttpArchive archive);
    // HEAD: status 200..299 with a non-zero Content-Length.
    std::optional<uint64_t> size() override;
    // Up to 3 attempts, 500 ms before the second and 1000 ms before the third. An attempt
    // that stalls for stallTimeout, or stays below the speed floor, fails even after some
    // bytes; so does a cancelled one, and no other follows.
    bool readRange(uint64_t first, uint64_t last, std::vector<uint8_t>& out) override;
    bool streamRange(uint64_t first, uint64_t last, const std::atomic<bool>& cancel,
                     const ChunkSink& sink) override;

private:
    bool acceptable(long status, uint64_t first, uint64_t last) const;
    bool cancelled() const { return m_archive.cancel && m_archive.cancel->load(); }

    HttpArchive m_archive;
    std::optional<uint64_t> m_size;  // from HEAD, to tell a whole-file range
};

}  // namespace setup
