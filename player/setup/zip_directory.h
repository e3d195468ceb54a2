#pragma once
// Reading a ZIP archive through byte ranges: the 32-bit end record from the
// last 64 KiB, the central directory (with ZIP64 sizes and offsets from the
// extra field), and a member's local header to find where its data starts.
// The ZIP64 end records are not read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

class RangeSource;

struct ZipCentralEntry {
    std::string name;         // exactly as stored
    std::wstring targetName;  // local file name, set when chosen for download
    uint16_t method = 0;      // 8 deflated, 0 stored
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
};

struct ZipEndRecord {
    uint64_t directoryOffset = 0;
    uint64_t directorySize = 0;
};

inline constexpr uint64_t kZipTailBytes = 65536;
// The central directory is read whole into memory. The runtime wheel's holds a few dozen
// entries (kilobytes); a declared one beyond this is no package of ours.
inline constexpr uint64_t kZipDirectoryMaxBytes = 64ull << 20;

// The last end-record signature in `tail` (searched backwards from 22 bytes
// before its end); nullopt when none, when the directory is empty, larger than
// kZipDirectoryMaxBytes, or when it lies beyond `archiveSize`.
std::optional<ZipEndRecord> findZipEndRecord(std::span<const uint8_t> tail, uint64_t archiveSize);
// The entries of a central directory, in stored order; a truncated header ends the list.
std::vector<ZipCentralEntry> parseZipCentralDirectory(std::span<const uint8_t> directory);

enum class ZipDirectoryStatus { Ok, TailUnreadable, Invalid, DirectoryUnreadable };
// The whole directory of an archive of `archiveSize` bytes (at least 64 KiB).
ZipDirectoryStatus readZipDirectory(RangeSource& source, uint64_t archiveSize,
                                    std::vector<ZipCentralEntry>& entries);

// Archive offset of the member's data, from its 30-byte local header; nullopt
// when the header cannot be read or has the wrong signature.
std::optional<uint64_t> zipMemberDataOffset(RangeSource& source, const ZipCentralEntry& entry);

// The first entry named exactly `prefix` + `name` (name narrowed unit by unit).
const ZipCentralEntry* findWheelEntry(const std::vector<ZipCentralEntry>& entries,
                                      std::string_view prefix, std::wstring_view name);

}  // namespace setup
