// Fuzz entry point: data deflated by zlib in parts, each with its own level, strategy and
// flush (so stored, fixed and dynamic blocks follow each other in any order), then decoded
// by the inflate decoder in pieces of the size the download might hand over. Every byte and
// the CRC-32 must come back; the same stream cut short must never finish, and what it
// wrote must be the start of the data.
//
// Input: piece selector, cut selector, part count, then two bytes per part (level and
// strategy; flush), then the data, split evenly between the parts.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "setup/inflate_decoder.h"
#include "tests/support/fuzz_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::size_t kMaxData = 1u << 20;

// 0: the whole stream at once; 1..239 bytes; then 1..16 KiB.
std::size_t pieceSize(uint8_t selector, std::size_t streamSize) {
    if (selector == 0)
        return std::max<std::size_t>(streamSize, 1);
    if (selector < 240)
        return selector;
    return std::size_t{selector - 239u} * 1024;
}

struct Part {
    int level;
    int strategy;
    int flush;
};

bool deflateInParts(const uint8_t* data, std::size_t size, const std::vector<Part>& parts,
                    Bytes& out) {
    z_stream z{};
    if (deflateInit2(&z, parts.front().level, Z_DEFLATED, -15, 8, parts.front().strategy) != Z_OK)
        return false;
    // Room for any expansion: fixed codes on noise, block headers, flush markers.
    out.resize(2 * size + 64 * parts.size() + 1024);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    bool ok = true;
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
        const std::size_t n = i + 1 == parts.size() ? size - at : size / parts.size();
        ok = deflateParams(&z, parts[i].level, parts[i].strategy) == Z_OK;
        z.next_in = const_cast<uint8_t*>(data + at);
        z.avail_in = static_cast<uInt>(n);
        const int flush = i + 1 == parts.size() ? Z_FINISH : parts[i].flush;
        const int rc = ok ? deflate(&z, flush) : Z_STREAM_ERROR;
        // A flush with nothing new to flush makes no progress, which zlib reports.
        ok = ok && z.avail_in == 0 &&
             (flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR);
        at += n;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return ok;
}

struct Decoded {
    bool finished = false;
    Bytes bytes;
    uint32_t crc = 0;
    uint64_t totalOut = 0;
};

// As the download feeds a member: refused after an error, ignored after the end.
Decoded decodeInPieces(const Bytes& stream, std::size_t piece) {
    Decoded d;
    setup::InflateDecoder decoder([&](std::span<const uint8_t> block) {
        d.bytes.insert(d.bytes.end(), block.begin(), block.end());
        return true;
    });
    for (std::size_t at = 0; at < stream.size() && !decoder.error(); at += piece) {
        if (decoder.done())
            continue;
        decoder.feed({stream.data() + at, std::min(piece, stream.size() - at)});
        if (!decoder.process())
            break;
    }
    const bool finished = !decoder.error() && decoder.process() && decoder.flushOutput();
    d.finished = finished && decoder.done() && !decoder.error();
    d.crc = decoder.crc();
    d.totalOut = decoder.totalOut();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 3)
        return 0;
    const uint8_t pieceSelector = input[0];
    const uint8_t cutSelector = input[1];
    const std::size_t partCount = 1 + input[2] % 8;
    if (size < 3 + 2 * partCount)
        return 0;
    const int flushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
    std::vector<Part> parts;
    for (std::size_t i = 0; i < partCount; ++i) {
        const uint8_t a = input[3 + 2 * i];
        const uint8_t b = input[4 + 2 * i];
        parts.push_back({a % 10, a / 10 % 5, flushes[b % 5]});
    }
    const uint8_t* data = input + 3 + 2 * partCount;
    const std::size_t dataSize = size - 3 - 2 * partCount;
    if (dataSize > kMaxData)
        return 0;
    Bytes stream;
    FUZZ_CHECK(deflateInParts(data, dataSize, parts, stream));

    const std::size_t piece = pieceSize(pieceSelector, stream.size());
    const Decoded whole = decodeInPieces(stream, piece);
    FUZZ_CHECK(whole.finished);
    FUZZ_CHECK(whole.totalOut == dataSize);
    FUZZ_CHECK(whole.bytes.size() == dataSize &&
               std::equal(data, data + dataSize, whole.bytes.begin()));
    FUZZ_CHECK(whole.crc == static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(dataSize))));

    // zlib never ends a stream with a byte it does not need, so any shorter copy is unfinished.
    const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(
                                                         stream.size() * cutSelector / 256));
    const Decoded partial = decodeInPieces(cut, pieceSize(pieceSelector, cut.size()));
    FUZZ_CHECK(!partial.finished);
    FUZZ_CHECK(partial.bytes.size() <= dataSize &&
               std::equal(partial.bytes.begin(), partial.bytes.end(), data));
    return 0;
}
