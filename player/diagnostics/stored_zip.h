#pragma once
// The own writer of uncompressed ("stored") ZIP archives: a flat folder's regular files,
// names in UTF-8 (flag bit 11), no time-stamps, 32-bit sizes, no ZIP64.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct StoredZipEntry {
    std::string name;  // last path component, UTF-8
    uint32_t crc32 = 0;
    uint32_t size = 0;
    uint32_t localHeaderOffset = 0;  // filled in while writing
    std::vector<uint8_t> data;
};

// The standard CRC-32 of ZIP.
uint32_t zipCrc32(std::span<const uint8_t> bytes);

// The archive of `entries` in order: local headers with data, central directory, end
// record. Empty when the entries do not fit the 32-bit and 16-bit fields.
std::vector<uint8_t> storedZipBytes(std::vector<StoredZipEntry>& entries);

// Archives the regular files directly in `folder` (unopenable ones left out) into
// `zipPath`. False when there was no file to archive (nothing is created then), the target
// could not be created, or a write failed.
[[nodiscard]] bool writeStoredZip(const std::filesystem::path& folder,
                                  const std::filesystem::path& zipPath);
