/*
 * Builds an uncompressed ZIP archive in memory and writes it with one call. writeStoredZip reads
 * each regular file of a folder whole, takes its size and zipCrc32 checksum, and hands the entries
 * to storedZipBytes. storedZipBytes lays out the local headers with their data, then the central
 * directory, then the end record. It fills each entry's localHeaderOffset as it goes, so the
 * directory can point back at each header. Every multi-byte field is written little-endian through
 * put16 and put32.
 */
#include "diagnostics/stored_zip.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Written as both the made-by and the needed version in every header.
constexpr uint16_t kVersion = 20;
// Bit 11 of the general-purpose flags; put16 writes it as the bytes 0x00, 0x08.
constexpr uint16_t kUtf8NameFlag = 0x0800;

// Low byte first, so 0x0403 is written as 03 04; any bits above 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so 0x11223344 is written as 44 33 22 11.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putName(std::vector<uint8_t>& out, const std::string& name) {
    out.insert(out.end(), name.begin(), name.end());
}

}  // namespace

// crc32 takes a uInt length, so longer input is fed in chunks and the running value is carried
// between calls. An empty span returns the initial value.
uint32_t zipCrc32(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t chunk = std::min<size_t>(bytes.size() - at, std::numeric_limits<uInt>::max());
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(chunk));
        at += chunk;
    }
    return static_cast<uint32_t>(crc);
}

std::vector<uint8_t> storedZipBytes(std::vector<StoredZipEntry>& entries) {
    std::vector<uint8_t> out;
    // The end record holds the entry count in 16 bits.
    if (entries.size() > 0xFFFF)
        return out;
    // total predicts the archive size. It is 22 bytes for the end record, plus, for each entry, a
    // 30-byte local header, a 46-byte directory entry, the name twice and the data. One entry
    // "a.txt" with 100 bytes gives 22 + 30 + 46 + 10 + 100 = 208.
    uint64_t total = 22;
    for (const StoredZipEntry& e : entries) {
        if (e.name.size() > 0xFFFF || e.data.size() > 0xFFFFFFFFu)
            return out;
        total += 30 + 46 + 2 * e.name.size() + e.data.size();
    }
    // Offsets in the directory and end record are 32-bit, so a larger archive comes back as empty
    // output.
    if (total > 0xFFFFFFFFu)
        return out;
    out.reserve(static_cast<size_t>(total));

    for (StoredZipEntry& e : entries) {
        // Taken before the header is written, so it points at the header's signature.
        e.localHeaderOffset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034B50);
        put16(out, kVersion);
        put16(out, kUtf8NameFlag);
        put16(out, 0);  // stored
        put16(out, 0);  // time
        put16(out, 0);  // date
        put32(out, e.crc32);
        // Stored data: the compressed and uncompressed sizes are the same.
        put32(out, e.size);
        put32(out, e.size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        putName(out, e.name);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    // The directory starts right after the last entry's data.
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    for (const StoredZipEntry& e : entries) {
        put32(out, 0x02014B50);
        put16(out, kVersion);  // made by
        put16(out, kVersion);  // needed
        put16(out, kUtf8NameFlag);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, e.crc32);
        put32(out, e.size);
        put32(out, e.size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);  // extra
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, e.localHeaderOffset);
        putName(out, e.name);
    }
    const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directoryOffset;
    put32(out, 0x06054B50);
    // Disk numbers of a single-disk archive.
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

bool writeStoredZip(const fs::path& folder, const fs::path& zipPath) {
    std::vector<StoredZipEntry> entries;
    std::error_code ec;
    // An error opening or advancing the iterator ends the loop and fails the export below. A
    // problem with a single file only skips that file.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in)
            continue;
        StoredZipEntry entry;
        // The whole file is read into memory. A file that cannot be opened or read is left out
        // silently.
        entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            continue;
        entry.name = it->path().filename().string();  // file names are UTF-8 here
        // Refused before the narrowing cast, which would keep only the low 32 bits.
        if (entry.data.size() > 0xFFFFFFFFu)
            return false;
        entry.size = static_cast<uint32_t>(entry.data.size());
        entry.crc32 = zipCrc32(entry.data);
        entries.push_back(std::move(entry));
    }
    // When there is nothing to archive, nothing is created at zipPath.
    if (ec || entries.empty())
        return false;
    const std::vector<uint8_t> bytes = storedZipBytes(entries);
    if (bytes.empty())
        return false;
    std::FILE* out = std::fopen(zipPath.c_str(), "wb");
    if (out == nullptr)
        return false;
    // All three steps must succeed. A failure can leave a partial file at zipPath.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool flushed = std::fflush(out) == 0;
    const bool closed = std::fclose(out) == 0;
    return written && flushed && closed;
}
