/*
 * Checks the setup's raw DEFLATE decoder against zlib, using streams zlib makes at every level and
 * strategy, streams built in parts that mix stored, fixed and dynamic blocks, cut and split
 * streams, and hand-built bit streams for invalid and borderline headers; the Huffman table
 * builder and CRC-32 are checked too. The `decode` helper drives InflateDecoder in a fixed order:
 * feed a piece, process it, stop on an error or a false process, skip feeding once done, then run
 * one last process and flushOutput. Output comes back only through the write callback, and
 * `Decoded` gathers it with the decoder's CRC and byte count. BitWriter and its helpers assemble
 * DEFLATE bits by hand for cases zlib never emits, and zlibAccepts supplies zlib's verdict for
 * comparison.
 */
#include "setup/inflate_decoder.h"
#include "setup/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using setup::crc32Update;
using setup::InflateDecoder;

namespace {

using Bytes = std::vector<uint8_t>;

// Window bits of -15 give a raw stream with no zlib header or Adler-32 trailer. The output buffer
// is deflateBound plus 64 bytes of slack, so the single Z_FINISH call must end the stream. The
// buffer is then trimmed to total_out.
Bytes deflateRaw(const Bytes& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own verdict on a raw stream.
bool zlibAccepts(const Bytes& stream) {
    z_stream z{};
    // Raw inflate with a 1 MiB output buffer and one Z_FINISH call. A stream that decodes to more
    // than that cannot reach Z_STREAM_END here and counts as refused. Bytes after the end of the
    // stream do not change the verdict.
    inflateInit2(&z, -15);
    Bytes out(1 << 20);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

struct Decoded {
    Bytes bytes;
    bool ok = false;  // finished cleanly: done, no error
    bool error = false;
    uint32_t crc = 0;
    uint64_t totalOut = 0;
    // The number of callback calls, checked by the 64 KiB test.
    int writes = 0;
};

// Feeds the stream in pieces whose sizes come from `nextChunk` and finishes
// as the download does: one more process, then a flush.
template <typename NextChunk>
Decoded decode(const Bytes& stream, NextChunk nextChunk) {
    Decoded d;
    InflateDecoder dec([&](std::span<const uint8_t> block) {
        d.bytes.insert(d.bytes.end(), block.begin(), block.end());
        ++d.writes;
        return true;
    });
    size_t pos = 0;
    while (pos < stream.size()) {
        // After an error no further bytes are fed, so the error the decoder reports is the one
        // from the first bad piece.
        if (dec.error()) {
            break;
        }
        // nextChunk may return 0. The empty piece is fed, pos does not move, and the loop asks
        // again; EverySplitPointResumesExactly relies on this at cut 0.
        const size_t n = std::min(nextChunk(), stream.size() - pos);
        // Once the final block has ended, the remaining bytes are still counted but never fed.
        // This is how trailing garbage goes unseen.
        if (!dec.done()) {
            dec.feed({stream.data() + pos, n});
            if (!dec.process()) {
                break;
            }
        }
        pos += n;
    }
    // Output can sit in the decoder's buffer until flushOutput, so a stream is only finished after
    // this flush succeeds. The short-circuit skips both calls once the decoder is in error.
    const bool finished = !dec.error() && dec.process() && dec.flushOutput();
    // Requiring done() means a truncated stream without a decode error gives ok false and error
    // false, so the two cases can be told apart.
    d.ok = finished && dec.done() && !dec.error();
    d.error = dec.error();
    d.crc = dec.crc();
    d.totalOut = dec.totalOut();
    return d;
}

// An empty stream never enters the loop and is judged only by the final process and flush.
Decoded decodeWhole(const Bytes& s) {
    return decode(s, [&] { return s.size(); });
}

uint32_t zlibCrc(const Bytes& b) {
    return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

std::vector<std::pair<std::string, Bytes>> corpora() {
    std::vector<std::pair<std::string, Bytes>> out;
    // Fixed seeds make every corpus, and so every stream, the same on each run.
    std::mt19937 rng(7);
    const std::string words[] = {"motion ", "frame ", "the ", "player ", "runtime ", "\n", "of "};
    Bytes text;
    while (text.size() < 300000) {
        const std::string& w = words[rng() % 7];
        text.insert(text.end(), w.begin(), w.end());
    }
    out.emplace_back("text", text);
    Bytes noise(200000);
    for (auto& b : noise) {
        b = static_cast<uint8_t>(rng());
    }
    out.emplace_back("noise", noise);
    out.emplace_back("zeros", Bytes(150000, 0));
    Bytes structured(250000);
    for (size_t i = 0; i < structured.size(); ++i) {
        // Within each 517-byte period, the first 300 bytes follow a pattern that repeats and
        // compresses to matches, and the last 217 are random values 0..3. Matches and literals
        // alternate as a result.
        structured[i] = static_cast<uint8_t>((i % 517 < 300) ? (i * 31 >> 4) : rng() % 4);
    }
    out.emplace_back("structured", structured);
    out.emplace_back("empty", Bytes());
    out.emplace_back("one byte", Bytes{42});
    return out;
}

// There are 6 corpora × 10 levels × 5 strategies, so 300 streams. Each is decoded whole and then
// again in random pieces of 1..3000 bytes.
TEST(InflateDecoder, MatchesZlibAtEveryLevelAndStrategyWhateverTheChunking) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    std::mt19937 rng(11);
    for (const auto& [name, data] : corpora()) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                const Bytes stream = deflateRaw(data, level, strategy);
                SCOPED_TRACE(name + " level " + std::to_string(level) + " strategy " +
                             std::to_string(strategy));
                const Decoded whole = decodeWhole(stream);
                ASSERT_TRUE(whole.ok);
                ASSERT_EQ(whole.bytes, data);
                EXPECT_EQ(whole.crc, zlibCrc(data));
                EXPECT_EQ(whole.totalOut, data.size());
                // The rng is shared across all 300 streams, so piece boundaries land at different
                // offsets in each one.
                const Decoded pieces = decode(stream, [&] { return 1 + rng() % 3000; });
                ASSERT_TRUE(pieces.ok);
                EXPECT_EQ(pieces.bytes, data);
                EXPECT_EQ(pieces.crc, whole.crc);
            }
        }
    }
}

TEST(InflateDecoder, ByteByByteGivesTheSameBytes) {
    for (const auto& [name, data] : corpora()) {
        for (int level : {0, 1, 6, 9}) {
            SCOPED_TRACE(name + " level " + std::to_string(level));
            const Bytes stream = deflateRaw(data, level, Z_DEFAULT_STRATEGY);
            // One byte at a time, each piece boundary falls inside whatever header, code or stored
            // block is being read, so every resume point the decoder has is exercised.
            const Decoded d = decode(stream, [] { return size_t{1}; });
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.bytes, data);
            EXPECT_EQ(d.crc, zlibCrc(data));
        }
    }
}

// A stream of stored, fixed and dynamic blocks cut in two at every byte.
TEST(InflateDecoder, EverySplitPointResumesExactly) {
    Bytes data;
    for (int i = 0; i < 3000; ++i) {
        // This yields 3000 bytes cycling a 16-byte phrase, with every byte raised by one after
        // each 700 bytes, so the three 1000-byte parts are not identical.
        data.push_back(static_cast<uint8_t>("resume anywhere "[i % 16] + (i / 700)));
    }
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes stream(16384);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    // Level 0 gives stored blocks, Z_FIXED gives fixed-code blocks, and level 9 gives dynamic
    // blocks. Each Z_FULL_FLUSH ends a part on a byte boundary before the next part's parameters
    // take effect.
    const int params[][2] = {{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {9, Z_DEFAULT_STRATEGY}};
    for (int part = 0; part < 3; ++part) {
        deflateParams(&z, params[part][0], params[part][1]);
        z.next_in = data.data() + part * 1000;
        z.avail_in = 1000;
        ASSERT_EQ(deflate(&z, part == 2 ? Z_FINISH : Z_FULL_FLUSH),
                  part == 2 ? Z_STREAM_END : Z_OK);
    }
    stream.resize(z.total_out);
    deflateEnd(&z);
    // The cut runs from 0 to size inclusive. The first piece is `cut` bytes and the rest arrive at
    // once, so cuts 0 and size are the unsplit stream.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        bool first = true;
        const Decoded d = decode(stream, [&] {
            const size_t n = first ? cut : stream.size();
            first = false;
            return n;
        });
        ASSERT_TRUE(d.ok) << "cut at " << cut;
        ASSERT_EQ(d.bytes, data) << "cut at " << cut;
    }
}

TEST(InflateDecoder, OutputOfExactly64KiBIsWrittenByItsLastByte) {
    Bytes data(65536);
    for (size_t i = 0; i < data.size(); ++i) {
        // Multiplying by 13 mod 256 cycles through every byte value, so the 65536 bytes repeat
        // with a period of 256.
        data[i] = static_cast<uint8_t>(i * 13);
    }
    const Decoded d = decodeWhole(deflateRaw(data, 6, Z_DEFAULT_STRATEGY));
    ASSERT_TRUE(d.ok);
    // All 65536 bytes must reach the callback in a single call.
    EXPECT_EQ(d.writes, 1);
    EXPECT_EQ(d.crc, zlibCrc(data));
}

TEST(InflateDecoder, BytesAfterTheFinalBlockAreIgnored) {
    Bytes data(5000, 'x');
    Bytes stream = deflateRaw(data, 6, Z_DEFAULT_STRATEGY);
    // 0xFF starts with BFINAL 1 and block type 3. Feeding in pieces of 3 puts some of these bytes
    // in the same piece as the end of the stream and leaves the rest for pieces skipped after
    // done().
    stream.insert(stream.end(), {0xFF, 0xFF, 0x07, 0x00});  // would be invalid if decoded
    const Decoded d = decode(stream, [] { return size_t{3}; });
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, data);
}

TEST(InflateDecoder, AStreamThatStopsEarlyIsNotDone) {
    Bytes data(20000, 'y');
    Bytes stream = deflateRaw(data, 6, Z_DEFAULT_STRATEGY);
    // Half the stream leaves the final block unread. The decoder reports no error and is simply
    // not done, since more bytes could still come.
    stream.resize(stream.size() / 2);
    const Decoded d = decodeWhole(stream);
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.error);
}

// One zlib stream made in parts, each with its own level and the flush that ends it.
struct StreamPart {
    size_t size;
    int level;
    int flush;
};
// Each part changes the level with deflateParams, and each deflate call must take all of the
// part's input. It must return Z_OK, or Z_STREAM_END for Z_FINISH. Output room is deflateBound
// plus 64 bytes per part for flush markers. The part sizes must add up to data.size().
Bytes deflateParts(const Bytes& data, const std::vector<StreamPart>& parts) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, parts.front().level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64 * parts.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    for (const StreamPart& part : parts) {
        EXPECT_EQ(deflateParams(&z, part.level, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = const_cast<uint8_t*>(data.data() + at);
        z.avail_in = static_cast<uInt>(part.size);
        EXPECT_EQ(deflate(&z, part.flush), part.flush == Z_FINISH ? Z_STREAM_END : Z_OK);
        at += part.size;
    }
    EXPECT_EQ(at, data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Text, bytes zlib can only store, and text again: stored blocks between Huffman blocks.
Bytes textNoiseText() {
    // The result is 180000 bytes: 60000 of text, 60000 of random bytes, then 60000 of text.
    std::mt19937 rng(19);
    const std::string words[] = {"engine ", "cache ", "builder ", "resource ", "\n", "of "};
    Bytes data;
    const auto text = [&](size_t n) {
        while (n > 0) {
            const std::string& w = words[rng() % 6];
            // The last word is cut short so each text run is exactly n bytes.
            const size_t k = std::min(n, w.size());
            data.insert(data.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k));
            n -= k;
        }
    };
    text(60000);
    for (int i = 0; i < 60000; ++i) {
        data.push_back(static_cast<uint8_t>(rng()));
    }
    text(60000);
    return data;
}

// This gives ten whole-stream levels plus two streams built in parts. Both part lists add up to
// 180000. The odd sizes put the part boundaries one or a few bytes away from the text/noise
// boundaries at 60000 and 120000.
std::vector<std::pair<std::string, Bytes>> storedAfterHuffmanStreams(const Bytes& data) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (int level = 0; level <= 9; ++level) {
        out.emplace_back("level " + std::to_string(level),
                         deflateRaw(data, level, Z_DEFAULT_STRATEGY));
    }
    // Flushes inside the text end Huffman blocks with empty stored blocks; level 0 in the
    // middle stores text right after them.
    out.emplace_back("flushes", deflateParts(data, {{30001, 6, Z_FULL_FLUSH},
                                                    {30000, 6, Z_SYNC_FLUSH},
                                                    {60000, 6, Z_SYNC_FLUSH},
                                                    {59999, 6, Z_FINISH}}));
    // Here 50003 bytes of text go out at level 9. Level 0 then stores text from 50003 through the
    // start of the noise. Level 1 runs to 120003, and the final level-0 part stores the rest of
    // the text after those Huffman blocks.
    out.emplace_back("stored text between Huffman text",
                     deflateParts(data, {{50003, 9, Z_NO_FLUSH},
                                         {20000, 0, Z_NO_FLUSH},
                                         {50000, 1, Z_SYNC_FLUSH},
                                         {59997, 0, Z_FINISH}}));
    return out;
}

// Pieces as the download hands them over, and the whole stream at once.
constexpr size_t kPieceSizes[] = {1, 4096, 16384, SIZE_MAX};

Decoded decodeInPieces(const Bytes& stream, size_t piece) {
    // The piece is clamped to the stream size, so SIZE_MAX in kPieceSizes means the whole stream
    // in one piece.
    return decode(stream, [&] { return std::min(piece, stream.size()); });
}

TEST(InflateDecoder, StoredBlocksAfterHuffmanBlocksDecodeAtEveryPieceSize) {
    const Bytes data = textNoiseText();
    for (const auto& [name, stream] : storedAfterHuffmanStreams(data)) {
        // zlib must accept each stream first, so a failure below points at the decoder rather than
        // at how the stream was built.
        ASSERT_TRUE(zlibAccepts(stream)) << name;
        for (size_t piece : kPieceSizes) {
            SCOPED_TRACE(name + ", pieces of " + std::to_string(piece));
            const Decoded d = decodeInPieces(stream, piece);
            EXPECT_TRUE(d.ok);
            EXPECT_EQ(d.totalOut, data.size());
            EXPECT_TRUE(d.bytes == data);
            EXPECT_EQ(d.crc, zlibCrc(data));
        }
    }
}

// However it is cut and fed, a stream missing its end never finishes, and what it wrote
// is the start of the data.
TEST(InflateDecoder, ACutStreamNeverFinishesAtAnyPieceSize) {
    const Bytes data = textNoiseText();
    for (const auto& [name, stream] : storedAfterHuffmanStreams(data)) {
        // The kept lengths are 1 byte, a third, half, four fifths, and all but the last byte. Each
        // is fed at all four piece sizes.
        for (size_t keep : {size_t{1}, stream.size() / 3, stream.size() / 2, stream.size() * 4 / 5,
                            stream.size() - 1}) {
            const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keep));
            for (size_t piece : kPieceSizes) {
                SCOPED_TRACE(name + ", " + std::to_string(keep) + " bytes in pieces of " +
                             std::to_string(piece));
                const Decoded d = decodeInPieces(cut, piece);
                EXPECT_FALSE(d.ok);
                ASSERT_LE(d.bytes.size(), data.size());
                // Whatever was written before the stream ran out must be a prefix of the data,
                // never bytes that are wrong.
                EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), data.begin()));
            }
        }
    }
}

// Megabytes of text and noise in runs of varied length, as a shared library mixes code,
// strings and packed data: zlib stores the noise runs between Huffman blocks all through the
// stream, at offsets no hand-made stream chooses.
Bytes textAndNoiseRuns(size_t total) {
    std::mt19937 rng(7);
    const std::string words[] = {"kernel ", "plan ", "tactic ", "_ZN6engine", "\0\0", "of "};
    Bytes data;
    data.reserve(total);
    while (data.size() < total) {
        // Text runs are 2048..42047 bytes and random runs are 1024..21023 bytes, both cut short at
        // `total`.
        for (size_t n = 2048 + rng() % 40000; n > 0 && data.size() < total;) {
            const std::string& w = words[rng() % 6];
            const size_t k = std::min(n, w.size());
            data.insert(data.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k));
            n -= k;
        }
        for (size_t n = 1024 + rng() % 20000; n > 0 && data.size() < total; --n) {
            data.push_back(static_cast<uint8_t>(rng()));
        }
    }
    return data;
}

// The size of a member the setup installs, in the pieces the download hands over.
TEST(InflateDecoder, MegabytesOfMixedRunsDecodeInPieces) {
    // This is 4 MiB of mixed runs at level 6, in pieces of 4096, 16384 and 65536 bytes.
    const Bytes data = textAndNoiseRuns(size_t{4} << 20);
    const Bytes stream = deflateRaw(data, 6, Z_DEFAULT_STRATEGY);
    for (size_t piece : {size_t{4096}, size_t{16384}, size_t{65536}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Decoded d = decodeInPieces(stream, piece);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.totalOut, data.size());
        EXPECT_TRUE(d.bytes == data);
        EXPECT_EQ(d.crc, zlibCrc(data));
    }
}

// DEFLATE bits, least significant first; Huffman codes go most significant first.
struct BitWriter {
    Bytes bytes;
    // A value of 8 means the current byte is full, so the next bit starts a new zero byte. This is
    // also the starting state, before any byte exists.
    int used = 8;
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            // Bit i of value goes into the next free bit position, so bits(v, n) writes v least
            // significant bit first.
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << used++);
        }
    }
    void code(uint32_t code, int n) {
        // Codes are written from the top bit down. For example, code(3, 2) writes 1 then 1, and
        // code(2, 2) writes 1 then 0.
        for (int i = n - 1; i >= 0; --i) {
            bits((code >> i) & 1, 1);
        }
    }
    // BFINAL 1, dynamic, with the code-length code lengths given in the stored order.
    void dynamicHeader(int hlit, int hdist, std::vector<int> orderedLengths) {
        // BFINAL is 1, then BTYPE 2 is written LSB first. HLIT-257, HDIST-1 and the entry count
        // less 4 follow, so hlit must be 257..288, hdist 1..32 and orderedLengths 4..19 entries
        // long.
        bits(1, 1);
        bits(2, 2);
        bits(static_cast<uint32_t>(hlit - 257), 5);
        bits(static_cast<uint32_t>(hdist - 1), 5);
        bits(static_cast<uint32_t>(orderedLengths.size() - 4), 4);
        for (int l : orderedLengths) {
            bits(static_cast<uint32_t>(l), 3);
        }
    }
};

// Fixed-code symbols.
void fixedLiteral(BitWriter& w, int symbol) {
    // This is the fixed literal/length code of DEFLATE. 0..143 are 8-bit codes from 0x30, 144..255
    // are 9-bit codes from 0x190, 256..279 are 7-bit codes from 0, and 280..287 are 8-bit codes
    // from 0xC0. For example, 'a' (97) is 0x91 in 8 bits.
    if (symbol < 144) {
        w.code(static_cast<uint32_t>(0x30 + symbol), 8);
    } else if (symbol < 256) {
        w.code(static_cast<uint32_t>(0x190 + symbol - 144), 9);
    } else if (symbol < 280) {
        w.code(static_cast<uint32_t>(symbol - 256), 7);
    } else {
        w.code(static_cast<uint32_t>(0xC0 + symbol - 280), 8);
    }
}

// Literal code {65:1, 256:1} and no distance codes,
// written with the code-length code {0:2, 1:1, 18:2} (code 1 = 0, 0 = 10, 18 = 11).
BitWriter noDistanceCodes() {
    BitWriter w;
    // Order 16,17,18,0,8,7,9,6,10,5,11,4,12,3,13,2,14,1: 18 -> 2, 0 -> 2, 1 -> 1.
    w.dynamicHeader(257, 1, {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    // Code 11 is symbol 18, whose 7 extra bits carry run-11, covering runs of 11..138. The calls
    // below ask for 65 zeros, which is one run, and 190 zeros, which is runs of 138 and 52, so
    // each run is at least 11.
    const auto zeros = [&](int n) {
        while (n > 0) {
            const int run = std::min(n, 138);
            w.code(3, 2);
            w.bits(static_cast<uint32_t>(run - 11), 7);
            n -= run;
        }
    };
    zeros(65);
    w.code(0, 1);  // 65: 1
    zeros(190);
    w.code(0, 1);  // 256: 1
    // Code 10 is code-length symbol 0, giving the single distance code length 0. With HDIST 1, the
    // distance code is empty.
    w.code(2, 2);  // distance 0: 0
    return w;
}

// A final dynamic block header and its code lengths, written with the complete code-length
// code {0, 1, 2, 18: two bits each}; `literals` and `distances` map symbols to lengths.
BitWriter dynamicBlock(int hlit, int hdist, const std::map<int, int>& literals,
                       const std::map<int, int>& distances) {
    BitWriter w;
    // Order 16,17,18,0,8,7,9,6,10,5,11,4,12,3,13,2,14,1: 18, 0, 2 and 1 -> 2 bits.
    w.dynamicHeader(hlit, hdist, {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2});
    // Literal lengths come first, then distance lengths from index hlit. Symbols must lie below
    // hlit and hdist.
    std::vector<int> lengths(static_cast<size_t>(hlit + hdist), 0);
    for (const auto& [symbol, length] : literals) {
        lengths[static_cast<size_t>(symbol)] = length;
    }
    for (const auto& [symbol, length] : distances) {
        lengths[static_cast<size_t>(hlit + symbol)] = length;
    }
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        // The run stops at 138, the longest that symbol 18 can carry.
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138) {
            ++run;
        }
        // Runs shorter than 11 are written as separate zero lengths, because symbol 18 cannot
        // express them.
        if (run >= 11) {
            w.code(3, 2);  // 18: a run of zeros
            w.bits(static_cast<uint32_t>(run - 11), 7);
            i += run;
        } else {
            w.code(static_cast<uint32_t>(lengths[i]), 2);  // 0, 1, 2 are codes 00, 01, 10
            ++i;
        }
    }
    return w;
}

struct InvalidCase {
    const char* name;
    Bytes stream;
    bool zlibRefusesToo;
};

std::vector<InvalidCase> invalidCases() {
    std::vector<InvalidCase> out;
    // 0x07 is BFINAL 1 followed by block type bits 11, the reserved type 3.
    out.push_back({"block type 3", {0x07}, true});
    // 0x01 starts a final stored block. LEN is 1, but NLEN is 0 instead of 0xFFFE.
    out.push_back({"NLEN not the complement of LEN", {0x01, 0x01, 0x00, 0x00, 0x00, 0x41}, true});
    // Dynamic headers with nothing after them.
    struct HeaderCase {
        const char* name;
        int hlit, hdist;
        std::vector<int> orderedLengths;
    };
    // HLIT and HDIST are each one or two beyond the 286 and 30 codes DEFLATE allows. Nothing
    // follows the header, so the decoder must refuse from the counts alone; otherwise it would
    // just wait for more bits. Nineteen one-bit codes over-subscribe the code-length code.
    const HeaderCase headers[] = {
        {"HLIT 287", 287, 1, {0, 0, 0, 1}},
        {"HLIT 288", 288, 1, {0, 0, 0, 1}},
        {"HDIST 31", 257, 31, {0, 0, 0, 1}},
        {"HDIST 32", 257, 32, {0, 0, 0, 1}},
        {"over-subscribed code-length code", 257, 1, std::vector<int>(19, 1)},
    };
    for (const HeaderCase& h : headers) {
        BitWriter w;
        w.dynamicHeader(h.hlit, h.hdist, h.orderedLengths);
        out.push_back({h.name, w.bytes, true});
    }
    {
        BitWriter w;
        // Canonically, symbol 0 is code 0 and symbol 16 is code 1. Code 1 with extra bits 0 asks
        // to repeat a previous length three times, but no length has been read yet.
        w.dynamicHeader(257, 1, {1, 0, 0, 1});  // 16 -> code 1, 0 -> code 0
        w.code(1, 1);
        w.bits(0, 2);
        out.push_back({"repeat before any length", w.bytes, true});
    }
    {
        BitWriter w;
        // Symbol 0 is code 0 and symbol 18 is code 1. Two runs of 127+11 = 138 zeros make 276
        // lengths, more than the 258 that HLIT + HDIST allow.
        w.dynamicHeader(257, 1, {0, 0, 1, 1});  // 18 -> code 1, 0 -> code 0
        w.code(1, 1);
        w.bits(127, 7);
        w.code(1, 1);
        w.bits(127, 7);
        out.push_back({"repeat past HLIT + HDIST", w.bytes, true});
    }
    for (int symbol : {286, 287}) {
        BitWriter w;
        w.bits(1, 1);
        // Type 1 written LSB first marks a fixed-code block.
        w.bits(1, 2);
        fixedLiteral(w, symbol);
        out.push_back({symbol == 286 ? "literal/length 286" : "literal/length 287", w.bytes, true});
    }
    for (int symbol : {30, 31}) {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedLiteral(w, 'a');
        fixedLiteral(w, 257);
        // Distance symbols 30 and 31 have fixed 5-bit codes but no meaning.
        w.code(static_cast<uint32_t>(symbol), 5);
        out.push_back({symbol == 30 ? "distance 30" : "distance 31", w.bytes, true});
    }
    // Incomplete codes, which zlib refuses, and a block without an end.
    {
        BitWriter w;
        w.dynamicHeader(257, 1, {0, 0, 0, 2});  // one code-length code of two bits
        out.push_back({"incomplete code-length code", w.bytes, true});
    }
    {
        BitWriter w;
        w.dynamicHeader(257, 1, {0, 0, 0, 1});  // a lone one-bit code is not enough here
        out.push_back({"code-length code of one symbol", w.bytes, true});
    }
    out.push_back({"incomplete literal/length code",
                   dynamicBlock(257, 1, {{65, 2}, {256, 2}}, {{0, 1}}).bytes, true});
    out.push_back({"literal/length code of one two-bit symbol",
                   dynamicBlock(257, 1, {{256, 2}}, {}).bytes, true});
    out.push_back({"incomplete distance code",
                   dynamicBlock(258, 2, {{65, 2}, {256, 2}, {257, 1}}, {{0, 2}, {1, 2}}).bytes,
                   true});
    {
        // Literals only and no end-of-block code: it would decode for ever.
        BitWriter w = dynamicBlock(257, 1, {{65, 1}, {66, 1}}, {});
        // Symbols 65 and 66 have one-bit codes, code 0 and code 1, making a complete code, and
        // these 64 zero bits are 64 'A's. An error is expected, yet the literals alone would only
        // leave the stream unfinished.
        for (int i = 0; i < 64; ++i) {
            w.code(0, 1);
        }
        out.push_back({"no end-of-block code", w.bytes, true});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedLiteral(w, 'a');
        fixedLiteral(w, 257);  // length 3
        // Fixed distance code 1 means distance 2, but only one byte has been produced at that
        // point.
        w.code(1, 5);          // distance 2, one byte produced
        fixedLiteral(w, 256);
        out.push_back({"distance before the first output byte", w.bytes, true});
    }
    return out;
}

TEST(InflateDecoder, InvalidStreamsFail) {
    for (const auto& c : invalidCases()) {
        SCOPED_TRACE(c.name);
        // Every case here must end in an error, whether it is fed whole or byte by byte.
        const Decoded d = decodeWhole(c.stream);
        EXPECT_TRUE(d.error);
        EXPECT_FALSE(d.ok);
        if (c.zlibRefusesToo) {
            EXPECT_FALSE(zlibAccepts(c.stream));
        }
        // The same verdict byte by byte.
        EXPECT_TRUE(decode(c.stream, [] { return size_t{1}; }).error);
    }
}

TEST(InflateDecoder, EmptyDistanceCodeIsAcceptedUntilADistanceIsAsked) {
    BitWriter w = noDistanceCodes();
    // With the literal code 65 = 0 and 256 = 1, no distance is ever needed, so the empty distance
    // code does no harm.
    w.code(0, 1);  // 'A'
    w.code(1, 1);  // end of block
    const Decoded d = decodeWhole(w.bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, Bytes{'A'});
    EXPECT_TRUE(zlibAccepts(w.bytes));
}

// The incomplete codes zlib takes: a lone one-bit code in either alphabet.
TEST(InflateDecoder, LoneOneBitCodesAreAcceptedAsZlibDoes) {
    struct Case {
        const char* name;
        BitWriter stream;
        Bytes expected;
    };
    std::vector<Case> cases;
    {
        BitWriter w = dynamicBlock(257, 1, {{256, 1}}, {});
        w.code(0, 1);  // end of block
        cases.push_back({"only an end-of-block code", w, {}});
    }
    {
        // 'A' = 0, end = 10, length 3 = 11; the one distance code (distance 1) = 0.
        BitWriter w = dynamicBlock(258, 1, {{65, 1}, {256, 2}, {257, 2}}, {{0, 1}});
        w.code(0, 1);
        w.code(3, 2);
        w.code(0, 1);
        w.code(2, 2);
        cases.push_back({"one distance code", w, {'A', 'A', 'A', 'A'}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeWhole(c.stream.bytes);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.bytes, c.expected);
        EXPECT_TRUE(zlibAccepts(c.stream.bytes));
    }
    // The bit pattern left out of such a code is an error when it turns up.
    BitWriter w = dynamicBlock(257, 1, {{256, 1}}, {});
    w.code(1, 1);
    w.bits(0, 16);
    EXPECT_TRUE(decodeWhole(w.bytes).error);
    EXPECT_FALSE(zlibAccepts(w.bytes));
}

TEST(InflateDecoder, StoredBlockOfLengthZeroMovesOn) {
    // Empty stored block, then a final stored block "hi".
    const Bytes stream = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
    const Decoded d = decodeWhole(stream);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, (Bytes{'h', 'i'}));
    EXPECT_TRUE(zlibAccepts(stream));
}

TEST(InflateDecoder, AFailedWriteIsAnError) {
    // The callback refuses every write, so the failure appears only when buffered output is handed
    // over.
    InflateDecoder dec([](std::span<const uint8_t>) { return false; });
    const Bytes stream = deflateRaw(Bytes(100, 'z'), 6, Z_DEFAULT_STRATEGY);
    dec.feed(stream);
    // The 100 decoded bytes stay buffered, so process succeeds without calling the callback.
    EXPECT_TRUE(dec.process());  // still buffered
    EXPECT_FALSE(dec.flushOutput());
    EXPECT_TRUE(dec.error());
    // After the failed write, the error sticks and further processing is refused.
    EXPECT_FALSE(dec.process());
}

TEST(HuffmanTable, BuildRefusesOverSubscribedTooLongAndIncompleteCodes) {
    using setup::HuffmanCode;
    setup::HuffmanTable t;
    struct Case {
        std::vector<int32_t> lengths;
        HuffmanCode code;
        bool built;
    };
    // A lone one-bit code is accepted for literal/length and distance but not for code lengths. An
    // empty code is accepted only for distance. Lengths 2, 2, 2 fill three quarters of the space,
    // and length 16 is past the limit of 15.
    const Case cases[] = {
        {{1, 1, 1}, HuffmanCode::LiteralLength, false},  // over-subscribed
        {{16, 1}, HuffmanCode::LiteralLength, false},
        {{1, 2, 2}, HuffmanCode::CodeLengths, true},
        {{1, 2}, HuffmanCode::CodeLengths, false},  // incomplete
        {{0, 1}, HuffmanCode::CodeLengths, false},
        {{0, 0}, HuffmanCode::CodeLengths, false},
        {{0, 1}, HuffmanCode::LiteralLength, true},  // a lone one-bit code
        {{0, 1}, HuffmanCode::Distance, true},
        {{0, 2}, HuffmanCode::Distance, false},
        {{2, 2, 2}, HuffmanCode::LiteralLength, false},
        {{0, 0}, HuffmanCode::Distance, true},  // no distance code at all
        {{0, 0}, HuffmanCode::LiteralLength, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setup::buildHuffmanTable(t, c.lengths.data(), static_cast<int>(c.lengths.size()),
                                           c.code),
                  c.built)
            << ::testing::PrintToString(c.lengths) << " as " << static_cast<int>(c.code);
    }
    // Codes of length 15 fill the last slot of the offsets without running past it.
    std::vector<int32_t> deep(16);
    // Symbols 0..14 get lengths 1..15, and symbol 15 also gets length 15. Their Kraft sum is
    // exactly 1, so the code is complete.
    for (int i = 0; i < 15; ++i) {
        deep[static_cast<size_t>(i)] = i + 1;
    }
    deep[15] = 15;
    ASSERT_TRUE(setup::buildHuffmanTable(t, deep.data(), 16, HuffmanCode::LiteralLength));
    EXPECT_EQ(t.counts[15], 2);
    // offsets[15] equals the 14 symbols with lengths 1..14, the index in sorted order where
    // length-15 symbols start. counts and offsets are indexed by length up to 15.
    EXPECT_EQ(t.offsets[15], 14);
}

TEST(Crc32, MatchesZlibAndContinues) {
    EXPECT_EQ(crc32Update(0, nullptr, 0), 0u);
    const std::string check = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(check.data());
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(crc32Update(0, p, check.size()), 0xCBF43926u);
    std::mt19937 rng(3);
    Bytes data(10007);
    for (auto& b : data) {
        b = static_cast<uint8_t>(rng());
    }
    for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, data.size()}) {
        // The first call's result is passed in as the starting CRC. Each split must give the same
        // CRC as one pass, from an empty first half through to an empty second half.
        const uint32_t joined = crc32Update(crc32Update(0, data.data(), split), data.data() + split,
                                            data.size() - split);
        EXPECT_EQ(joined, zlibCrc(data)) << split;
    }
}

}  // namespace
