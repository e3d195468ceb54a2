/*
 * Reads a ZIP archive's directory through a RangeSource without fetching the whole file.
 * readZipDirectory reads up to the last 64 KiB, finds the end record there, then reads exactly the
 * central directory range and parses it into entries. These entries carry sizes and local-header
 * offsets, with ZIP64 values taken from the extra field when the 32-bit fields are saturated.
 * zipMemberDataOffset reads a chosen entry's local header to find where its data begins, and
 * findWheelEntry picks an entry by exact name. All multi-byte fields are little-endian.
 */
#include "setup/zip_directory.h"

#include "setup/range_source.h"

namespace setup {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndBytes = 22;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t u64(const uint8_t* p) {
    return static_cast<uint64_t>(u32(p)) | static_cast<uint64_t>(u32(p + 4)) << 32;
}

// ZIP64 extended information: each value present only where the 32-bit field is saturated.
void readZip64(const uint8_t* data, size_t size, uint32_t rawUncompressed, uint32_t rawCompressed,
               uint32_t rawOffset, ZipCentralEntry& e) {
    // ZIP64 values appear in this fixed order, each only when its 32-bit field is all ones. If
    // only the compressed size is saturated, the first 8 bytes belong to it.
    size_t pos = 0;
    const auto take = [&](uint32_t raw, uint64_t& field) {
        if (raw != 0xFFFFFFFFu) {
            return;
        }
        if (pos + 8 <= size) {
            field = u64(data + pos);
        }
        // pos advances even when the block is too short, so a missing value leaves that field at
        // its saturated 32-bit value.
        pos += 8;
    };
    take(rawUncompressed, e.uncompressedSize);
    take(rawCompressed, e.compressedSize);
    take(rawOffset, e.localHeaderOffset);
}

}  // namespace

std::optional<ZipEndRecord> findZipEndRecord(std::span<const uint8_t> tail, uint64_t archiveSize) {
    if (tail.size() < kEndBytes) {
        return std::nullopt;
    }
    // The first position tested is tail.size() - 22, then each lower one down to 0. A 65536-byte
    // tail starts at 65514, so the record nearest the end wins and a trailing archive comment is
    // skipped.
    for (size_t pos = tail.size() - kEndBytes + 1; pos-- > 0;) {
        if (u32(tail.data() + pos) != kEndSignature) {
            continue;
        }
        ZipEndRecord r;
        // Bytes 12 and 16 of the end record hold the directory size and offset; both are 32-bit,
        // so the sum below cannot overflow.
        r.directorySize = u32(tail.data() + pos + 12);
        r.directoryOffset = u32(tail.data() + pos + 16);
        if (r.directorySize == 0 || r.directorySize > kZipDirectoryMaxBytes ||
            r.directoryOffset + r.directorySize > archiveSize) {
            return std::nullopt;
        }
        return r;
    }
    return std::nullopt;
}

std::vector<ZipCentralEntry> parseZipCentralDirectory(std::span<const uint8_t> dir) {
    std::vector<ZipCentralEntry> out;
    size_t pos = 0;
    // Parsing stops at the first position that lacks a central header signature or the room for a
    // fixed 46-byte header.
    while (dir.size() >= kCentralBytes && pos <= dir.size() - kCentralBytes &&
           u32(dir.data() + pos) == kCentralSignature) {
        const uint8_t* h = dir.data() + pos;
        const uint16_t nameLength = u16(h + 28);
        const uint16_t extraLength = u16(h + 30);
        const uint16_t commentLength = u16(h + 32);
        // A name running past the buffer ends the list without adding this entry.
        if (pos + kCentralBytes + nameLength > dir.size()) {
            break;
        }
        ZipCentralEntry e;
        e.method = u16(h + 10);
        e.crc32 = u32(h + 16);
        const uint32_t rawCompressed = u32(h + 20);
        const uint32_t rawUncompressed = u32(h + 24);
        const uint32_t rawOffset = u32(h + 42);
        e.compressedSize = rawCompressed;
        e.uncompressedSize = rawUncompressed;
        e.localHeaderOffset = rawOffset;
        // The name is taken byte for byte, with no decoding.
        e.name.assign(reinterpret_cast<const char*>(h + kCentralBytes), nameLength);
        const size_t extraStart = pos + kCentralBytes + nameLength;
        // Extra blocks are each a 2-byte id and a 2-byte size; an extra field that overruns the
        // buffer is skipped, and the entry keeps its 32-bit values.
        if (extraLength >= 4 && extraStart + extraLength <= dir.size()) {
            const uint8_t* x = dir.data() + extraStart;
            size_t xp = 0;
            while (xp + 4 <= extraLength) {
                const uint16_t id = u16(x + xp);
                const uint16_t size = u16(x + xp + 2);
                if (xp + 4 + size > extraLength) {
                    break;
                }
                if (id == 0x0001) {
                    readZip64(x + xp + 4, size, rawUncompressed, rawCompressed, rawOffset, e);
                }
                xp += 4 + size;
            }
        }
        out.push_back(std::move(e));
        // The next header follows the name, extra field and comment; if their lengths overrun the
        // buffer, the list ends after this entry.
        pos += kCentralBytes + nameLength + extraLength + commentLength;
        if (pos > dir.size()) {
            break;
        }
    }
    return out;
}

ZipDirectoryStatus readZipDirectory(RangeSource& source, uint64_t archiveSize,
                                    std::vector<ZipCentralEntry>& entries) {
    entries.clear();
    // A 100,000-byte archive reads 34,464 to 99,999; a smaller one is read from offset 0.
    const uint64_t tailStart = archiveSize > kZipTailBytes ? archiveSize - kZipTailBytes : 0;
    std::vector<uint8_t> tail;
    // The zero test keeps archiveSize - 1 from wrapping around.
    if (archiveSize == 0 || !source.readRange(tailStart, archiveSize - 1, tail)) {
        return ZipDirectoryStatus::TailUnreadable;
    }
    const auto end = findZipEndRecord(tail, archiveSize);
    if (!end) {
        return ZipDirectoryStatus::Invalid;
    }
    std::vector<uint8_t> directory;
    if (!source.readRange(end->directoryOffset, end->directoryOffset + end->directorySize - 1,
                          directory)) {
        return ZipDirectoryStatus::DirectoryUnreadable;
    }
    entries = parseZipCentralDirectory(directory);
    return ZipDirectoryStatus::Ok;
}

std::optional<uint64_t> zipMemberDataOffset(RangeSource& source, const ZipCentralEntry& entry) {
    std::vector<uint8_t> header;
    if (!source.readRange(entry.localHeaderOffset, entry.localHeaderOffset + kLocalBytes - 1,
                          header) ||
        header.size() < kLocalBytes || u32(header.data()) != kLocalSignature) {
        return std::nullopt;
    }
    // The local name length (26) and extra length (28) are read here rather than taken from the
    // central entry, since the two extra fields may differ. Offset 5000 with a 20-byte name and no
    // extra gives 5050.
    return entry.localHeaderOffset + kLocalBytes + u16(header.data() + 26) +
           u16(header.data() + 28);
}

const ZipCentralEntry* findWheelEntry(const std::vector<ZipCentralEntry>& entries,
                                      std::string_view prefix, std::wstring_view name) {
    // Each wide unit is cast to one char and the first entry equal to prefix + name is returned.
    std::string wanted(prefix);
    for (wchar_t c : name) {
        wanted.push_back(static_cast<char>(c));
    }
    for (const auto& e : entries) {
        if (e.name == wanted) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace setup
