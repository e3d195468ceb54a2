/*
 * Tests the zip central-directory reader on archives made by the setup test support. Each archive
 * is read through a FileRangeSource, and `directoryOf` collects its entries. `extract` then takes
 * each member the way the installer does: it gets the local header's data offset, streams that
 * byte range, and either copies stored bytes or runs them through the inflate decoder. The output
 * is compared with the packed source files, the CRC and the sizes. The last two tests feed
 * `findZipEndRecord` hand-built end records and feed `parseZipCentralDirectory` a directory cut
 * off mid-entry.
 */
#include "setup/zip_directory.h"
#include "setup/crc32.h"
#include "setup/inflate_decoder.h"
#include "setup/range_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "setup_test_support.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;
using namespace setup;

namespace {

using Bytes = std::vector<uint8_t>;

using test_support::readFileBytes;

// A member's bytes by the reader's own path: local header, data range, inflate.
bool extract(RangeSource& source, const ZipCentralEntry& e, Bytes& out) {
    // Clearing first means a reused buffer ends up holding only this member's bytes.
    out.clear();
    // This reads the member's local header to find where its data starts; an empty result fails
    // the extraction.
    const auto offset = zipMemberDataOffset(source, e);
    if (!offset) {
        return false;
    }
    // Every block of inflated output is appended to `out`; returning true lets decoding go on.
    InflateDecoder dec([&](std::span<const uint8_t> b) {
        out.insert(out.end(), b.begin(), b.end());
        return true;
    });
    std::atomic<bool> cancel{false};
    // With no compressed bytes there is no range to stream, since the inclusive end `offset + 0 -
    // 1` would lie before the start. Such a member only counts as extracted when it is stored
    // (method 0), like an empty file.
    if (e.compressedSize == 0) {
        return e.method == 0;
    }
    // The range is inclusive: a member of 10 compressed bytes at offset 100 streams bytes
    // 100..109.
    const bool streamed = source.streamRange(
        *offset, *offset + e.compressedSize - 1, cancel, [&](std::span<const uint8_t> chunk) {
            // A stored member's chunks are its bytes as they are; any other method goes through
            // the decoder.
            if (e.method == 0) {
                out.insert(out.end(), chunk.begin(), chunk.end());
                return true;
            }
            dec.feed(chunk);
            // A false from `process()` stops the stream, so `streamRange` reports failure.
            return dec.process();
        });
    if (!streamed) {
        return false;
    }
    // After the last chunk the decoder runs once more and flushes. `done()` then requires the
    // deflate stream to have reached its end, so a cut-off member fails instead of yielding
    // partial output.
    return e.method == 0 || (dec.process() && dec.flushOutput() && dec.done());
}

// A status other than Ok is recorded as a test failure, but the entries read so far are still
// returned.
std::vector<ZipCentralEntry> directoryOf(const fs::path& archive) {
    FileRangeSource source(archive);
    std::vector<ZipCentralEntry> entries;
    EXPECT_EQ(readZipDirectory(source, *source.size(), entries), ZipDirectoryStatus::Ok);
    return entries;
}

// Names ending in '/' are folder entries and are skipped, so exactly two files must be found in
// each tool's archive.
TEST(ZipDirectory, ReadsArchivesOfZipAndBsdtar) {
    for (const char* name : {"zip-tool.zip", "bsdtar.zip"}) {
        SCOPED_TRACE(name);
        FileRangeSource source(setup_test::archives() / name);
        const auto entries = directoryOf(setup_test::archives() / name);
        int files = 0;
        for (const auto& e : entries) {
            if (e.name.back() == '/') {
                continue;
            }
            ++files;
            Bytes data;
            ASSERT_TRUE(extract(source, e, data)) << e.name;
            EXPECT_EQ(data, readFileBytes(setup_test::archives() / "src" / e.name)) << e.name;
            // A CRC over the whole output, starting from seed 0, must equal the CRC the central
            // directory records.
            EXPECT_EQ(crc32Update(0, data.data(), data.size()), e.crc32);
            EXPECT_EQ(data.size(), e.uncompressedSize);
        }
        EXPECT_EQ(files, 2);
    }
}

// Entry 0 is deflated (method 8), entry 1 is stored, and entry 3 has no compressed bytes, so each
// branch of `extract` has a member to exercise it.
TEST(ZipDirectory, FindsTheEndRecordBehindALongComment) {
    const auto entries = directoryOf(setup_test::archives() / "wheel.zip");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "tensorrt_libs/libnvinfer.so.10");
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_EQ(entries[1].method, 0);
    EXPECT_EQ(entries[3].compressedSize, 0u);
    ASSERT_NE(findWheelEntry(entries, "tensorrt_libs/", L"libnvonnxparser.so.10"), nullptr);
    // Lookup by name is case-sensitive, and an empty folder prefix does not match a member stored
    // under `tensorrt_libs/`.
    EXPECT_EQ(findWheelEntry(entries, "tensorrt_libs/", L"LIBNVONNXPARSER.so.10"), nullptr);
    EXPECT_EQ(findWheelEntry(entries, "", L"libnvonnxparser.so.10"), nullptr);
}

TEST(ZipDirectory, TakesSizesAndOffsetFromTheZip64Extra) {
    const fs::path archive = setup_test::archives() / "zip64.zip";
    const auto entries = directoryOf(archive);
    ASSERT_EQ(entries.size(), 1u);
    std::ifstream expect(setup_test::archives() / "zip64.expect");
    uint64_t uncompressed = 0, compressed = 0, offset = 0;
    // The expect file lists the uncompressed size, the compressed size and the local header
    // offset, in that order.
    expect >> uncompressed >> compressed >> offset;
    EXPECT_EQ(entries[0].uncompressedSize, uncompressed);
    EXPECT_EQ(entries[0].compressedSize, compressed);
    EXPECT_EQ(entries[0].localHeaderOffset, offset);
    FileRangeSource source(archive);
    Bytes data;
    ASSERT_TRUE(extract(source, entries[0], data));
    EXPECT_EQ(data.size(), uncompressed);
    EXPECT_EQ(crc32Update(0, data.data(), data.size()), entries[0].crc32);
}

// Builds a 22-byte end record: the signature, then the directory size in bytes 12..15 and its
// offset in bytes 16..19, both little-endian, and the comment length in bytes 20..21. All other
// fields are zero. For example, a size of 46 sets r[12] = 46 and leaves r[13..15] at 0.
Bytes endRecord(uint32_t directorySize, uint32_t directoryOffset, uint16_t commentLength = 0) {
    Bytes r(22, 0);
    r[0] = 0x50, r[1] = 0x4B, r[2] = 0x05, r[3] = 0x06;
    for (int i = 0; i < 4; ++i) {
        r[12 + i] = static_cast<uint8_t>(directorySize >> (8 * i));
        r[16 + i] = static_cast<uint8_t>(directoryOffset >> (8 * i));
    }
    r[20] = static_cast<uint8_t>(commentLength);
    r[21] = static_cast<uint8_t>(commentLength >> 8);
    return r;
}

TEST(ZipDirectory, EndRecordChecks) {
    struct Case {
        const char* name;
        Bytes tail;
        uint64_t archiveSize;
        bool found;
    };
    // The 22-byte record is followed by 30 comment bytes, so it does not sit at the very end of
    // the 52-byte tail.
    Bytes withComment = endRecord(46, 100, 30);
    withComment.resize(withComment.size() + 30, 'x');
    // Worked bounds: 99960 + 46 = 100006 runs past a 100000-byte archive and is refused, while
    // 99960 + 40 ends exactly at 100000 and is found. `64u << 20` (64 MiB) is accepted, and one
    // byte more is not.
    const Case cases[] = {
        {"shorter than an end record", Bytes(21, 0), 100000, false},
        {"no signature", Bytes(5000, 0), 100000, false},
        {"empty directory", endRecord(0, 100), 100000, false},
        {"directory beyond the archive", endRecord(46, 99960), 100000, false},
        {"directory ending at the archive's end", endRecord(40, 99960), 100000, true},
        {"comment after the record", withComment, 100000, true},
        // Read whole into memory: a directory no package has is refused before that.
        {"directory of 1,500 MiB", endRecord(1500u << 20, 1u << 20), 2048ull << 20, false},
        {"directory just over the bound", endRecord((64u << 20) + 1, 0), 2048ull << 20, false},
        {"directory at the bound", endRecord(64u << 20, 0), 2048ull << 20, true},
    };
    // Only whether a record was found is checked, not its fields.
    for (const auto& c : cases) {
        EXPECT_EQ(findZipEndRecord(c.tail, c.archiveSize).has_value(), c.found) << c.name;
    }
}

TEST(ZipDirectory, ATruncatedHeaderEndsTheList) {
    const fs::path archive = setup_test::archives() / "wheel.zip";
    FileRangeSource source(archive);
    Bytes tail;
    ASSERT_TRUE(source.readRange(*source.size() - 65536, *source.size() - 1, tail));
    const auto end = findZipEndRecord(tail, *source.size());
    ASSERT_TRUE(end);
    Bytes dir;
    ASSERT_TRUE(
        source.readRange(end->directoryOffset, end->directoryOffset + end->directorySize - 1, dir));
    const auto all = parseZipCentralDirectory(dir);
    ASSERT_EQ(all.size(), 5u);
    // Cut inside the second entry's name.
    const size_t cut = 46 + all[0].name.size() + 46 + 5;
    // The cut counts the first entry as its 46 fixed bytes plus its name, so it lands 5 bytes into
    // the second entry's name when the first has no extra field or comment. With a 30-byte first
    // name, for example, that is 46 + 30 + 46 + 5 = 127.
    const auto some = parseZipCentralDirectory(std::span(dir).first(cut));
    // The partial entry is dropped and the complete one before it is kept.
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].name, all[0].name);
}

}  // namespace
