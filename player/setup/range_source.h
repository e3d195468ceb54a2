#pragma once
// Byte ranges of one remote or local archive. Offsets are inclusive, as in an
// HTTP Range header. One user thread at a time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace setup {

using ChunkSink = std::function<bool(std::span<const uint8_t>)>;

class RangeSource {
public:
    virtual ~RangeSource() = default;
    // The archive's size; nullopt when it cannot be learnt or is 0.
    virtual std::optional<uint64_t> size() = 0;
    // Bytes first..last, buffered, with retries. True when at least one byte
    // arrived (a transfer cut short keeps what it got); never more than asked.
    [[nodiscard]] virtual bool readRange(uint64_t first, uint64_t last,
                                         std::vector<uint8_t>& out) = 0;
    // Bytes first..last in chunks to `sink`, one attempt. False on any failure,
    // when the sink refuses a chunk, or when `cancel` is set.
    [[nodiscard]] virtual bool streamRange(uint64_t first, uint64_t last,
                                           const std::atomic<bool>& cancel,
                                           const ChunkSink& sink) = 0;
};

// A local file, in chunks of 64 KiB (tests, and archives already on disk).
class FileRangeSource final : public RangeSource {
public:
    explicit FileRangeSource(std::filesystem::path path) : m_path(std::move(path)) {}
    std::optional<uint64_t> size() override;
    bool readRange(uint64_t first, uint64_t last, std::vector<uint8_t>& out) override;
    bool streamRange(uint64_t first, uint64_t last, const std::atomic<bool>& cancel,
                     const ChunkSink& sink) override;

private:
    std::filesystem::path m_path;
};

}  // namespace setup
