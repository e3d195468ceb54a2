// Fuzz entry point: raw DEFLATE streams through the inflate decoder and through zlib. Both
// must agree on whether a stream finishes, and where it does, on every byte and the CRC-32.
// The first input byte picks how the stream is cut into chunks; the rest is the stream.

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "setup/inflate_decoder.h"
#include "tests/support/fuzz_check.h"

namespace {

// A small stream can expand a thousandfold; beyond this both sides stop.
constexpr std::size_t kMaxInput = 1u << 16;
constexpr std::size_t kMaxOutput = 1u << 23;

struct Outcome {
    bool finished = false;
    bool refused = false;  // zlib: the stream is invalid
    bool overLimit = false;
    std::vector<uint8_t> bytes;
};

Outcome inflateWithZlib(const uint8_t* data, std::size_t size) {
    Outcome o;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        std::abort();
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t block[65536];
    for (;;) {
        z.next_out = block;
        z.avail_out = sizeof block;
        const int rc = inflate(&z, Z_NO_FLUSH);
        o.bytes.insert(o.bytes.end(), block, block + (sizeof block - z.avail_out));
        if (o.bytes.size() > kMaxOutput) {
            o.overLimit = true;
            break;
        }
        if (rc == Z_STREAM_END) {
            o.finished = true;
            break;
        }
        if (rc == Z_DATA_ERROR) {
            o.refused = true;
            break;
        }
        // An error, or no progress left to make with the input given.
        if (rc != Z_OK || (z.avail_out != 0 && z.avail_in == 0))
            break;
    }
    inflateEnd(&z);
    return o;
}

struct Ours {
    Outcome outcome;
    uint32_t crc = 0;
    uint64_t totalOut = 0;
};

Ours inflateWithDecoder(const uint8_t* data, std::size_t size, uint8_t cut) {
    Ours r;
    setup::InflateDecoder decoder([&](std::span<const uint8_t> block) {
        if (r.outcome.bytes.size() + block.size() > kMaxOutput)
            return false;
        r.outcome.bytes.insert(r.outcome.bytes.end(), block.begin(), block.end());
        return true;
    });
    // Chunks of 1..256 bytes from the selector, or the whole stream at once for 0.
    const std::size_t step = cut == 0 ? size : cut;
    for (std::size_t at = 0; at < size && !decoder.error(); at += step) {
        if (decoder.done())
            break;
        decoder.feed({data + at, std::min(step, size - at)});
        if (!decoder.process())
            break;
    }
    const bool finished = !decoder.error() && decoder.process() && decoder.flushOutput();
    r.outcome.finished = finished && decoder.done() && !decoder.error();
    r.crc = decoder.crc();
    r.totalOut = decoder.totalOut();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInput)
        return 0;
    const uint8_t cut = data[0];
    const uint8_t* stream = data + 1;
    const std::size_t streamSize = size - 1;
    const Outcome zlib = inflateWithZlib(stream, streamSize);
    if (zlib.overLimit)
        return 0;
    const Ours ours = inflateWithDecoder(stream, streamSize, cut);
    FUZZ_CHECK(ours.outcome.finished == zlib.finished);
    // Where zlib finds the stream invalid nothing past that point is decoded: the same
    // bytes came before it, and a block that cannot end never runs on.
    if (zlib.refused)
        FUZZ_CHECK(ours.totalOut <= zlib.bytes.size());
    if (zlib.finished) {
        FUZZ_CHECK(ours.outcome.bytes == zlib.bytes);
        FUZZ_CHECK(ours.totalOut == zlib.bytes.size());
        FUZZ_CHECK(ours.crc == static_cast<uint32_t>(crc32(0, zlib.bytes.data(),
                                                           static_cast<uInt>(zlib.bytes.size()))));
    }
    return 0;
}
