// InflateDecoder beside zlib's inflate on the same streams in the same run
// (bytes/s are output bytes), and CRC-32 throughput.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "setup/crc32.h"
#include "setup/inflate_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like data with the redundancy of program files: words, numbers, runs.
Bytes corpus() {
    // The fixed seed makes the corpus, and so the three compressed streams, identical on every
    // run, which keeps the decoder and zlib timings comparable.
    std::mt19937 rng(5);
    const char* words[] = {"nvinfer", "builder", "_ZN8nvinfer1", "kernel",   "\x00\x00\x00\x00",
                           "sm_89",   "tensor",  "resource",     "\xff\xff", "0123"};
    Bytes out;
    // Stops once at least 8 MiB are gathered, so the last word and its optional byte can push the
    // size a few bytes past that.
    while (out.size() < (8u << 20)) {
        const char* w = words[rng() % 10];
        // strlen would stop at the first zero byte, so the words starting with a zero or 0xFF byte
        // get fixed lengths of 4 and 2.
        const size_t n = (w[0] == 0 || w[0] == '\xff') ? (w[0] == 0 ? 4 : 2) : std::strlen(w);
        out.insert(out.end(), w, w + n);
        if (rng() % 4 == 0) {
            out.push_back(static_cast<uint8_t>(rng()));
        }
    }
    return out;
}

Bytes deflateRaw(const Bytes& data, int level) {
    z_stream z{};
    // Window bits of -15 produce raw deflate with no zlib header or trailer, the form
    // BM_ZlibInflate also reads with -15.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer for the worst case, so the single Z_FINISH call can complete
    // the whole stream at once.
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const Bytes& plain() {
    static const Bytes data = corpus();
    return data;
}
// All three streams are compressed on the first call, whatever level is asked for; any level other
// than 1 or 6 gets the level 9 stream. The benchmarks fetch it before their timed loops, so
// compression is never timed.
const Bytes& stream(int level) {
    static const Bytes s1 = deflateRaw(plain(), 1);
    static const Bytes s6 = deflateRaw(plain(), 6);
    static const Bytes s9 = deflateRaw(plain(), 9);
    return level == 1 ? s1 : level == 6 ? s6 : s9;
}

// 64 KiB network chunks, output to a sink that only counts.
void BM_InflateDecoder(benchmark::State& state) {
    const Bytes& s = stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint64_t written = 0;
        // A new decoder each iteration, so its setup is timed as well; the sink only adds up block
        // sizes.
        setup::InflateDecoder dec([&](std::span<const uint8_t> b) {
            written += b.size();
            return true;
        });
        for (size_t pos = 0; pos < s.size(); pos += 65536) {
            dec.feed({s.data() + pos, std::min<size_t>(65536, s.size() - pos)});
            if (!dec.process()) {
                state.SkipWithError("decode failed");
                break;
            }
        }
        // After the last chunk, one more process and flushOutput drain what remains, and done must
        // then report the end of the stream.
        if (!dec.process() || !dec.flushOutput() || !dec.done()) {
            state.SkipWithError("not finished");
        }
        benchmark::DoNotOptimize(written);
    }
    // Throughput counts the decompressed output, not the compressed input.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}

// zlib with the same chunking and a 64 KiB output block.
void BM_ZlibInflate(benchmark::State& state) {
    const Bytes& s = stream(static_cast<int>(state.range(0)));
    Bytes out(65536);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        uint64_t written = 0;
        int rc = Z_OK;
        // zlib gets one 64 KiB input chunk at a time, and the loop ends early at Z_STREAM_END.
        for (size_t pos = 0; pos < s.size() && rc != Z_STREAM_END; pos += 65536) {
            z.next_in = const_cast<uint8_t*>(s.data() + pos);
            z.avail_in = static_cast<uInt>(std::min<size_t>(65536, s.size() - pos));
            while (z.avail_in > 0 && rc != Z_STREAM_END) {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                // The bytes produced by this call are the block size minus what inflate left free.
                written += out.size() - z.avail_out;
                if (rc != Z_OK && rc != Z_STREAM_END) {
                    state.SkipWithError("zlib failed");
                    break;
                }
            }
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}

void BM_Crc32(benchmark::State& state) {
    const Bytes& data = plain();
    for (auto _ : state) {
        // One pass over the whole corpus, starting from a CRC of 0.
        benchmark::DoNotOptimize(setup::crc32Update(0, data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_InflateDecoder)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
