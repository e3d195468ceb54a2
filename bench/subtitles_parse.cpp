// Parsing speed of large subtitle files (MB/s of file bytes): SRT and ASS of
// about 10 MB each, generated here, parsed from decoded text and loaded from
// disk end to end (read, decode, parse, sort).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "player/subtitles/ass_parser.h"
#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_discovery.h"
#include "player/subtitles/subtitle_text.h"

namespace {

// Each generator stops at the first cue that takes the text to at least 10 MiB.
constexpr size_t kTargetBytes = 10u << 20;

// Splits milliseconds into hours, minutes and seconds; 3 digits give the SRT form and any other
// count gives ASS centiseconds. For 3723450 ms: "01:02:03,450" with ',' and 3, or "1:02:03.45"
// with '.' and 2.
std::string timestamp(int ms, char fractionSeparator, int fractionDigits) {
    char buf[32];
    const int h = ms / 3600000;
    const int m = ms / 60000 % 60;
    const int s = ms / 1000 % 60;
    if (fractionDigits == 3) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d%c%03d", h, m, s, fractionSeparator,
                      ms % 1000);
    } else {
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d%c%02d", h, m, s, fractionSeparator,
                      ms % 1000 / 10);
    }
    return buf;
}

// Built once on first use and shared by the parse, decode and load benchmarks. Cue i runs from i*2
// s to i*2 s + 1.5 s (cue 1 is 00:00:02,000 --> 00:00:03,500), with CRLF endings, an italic tag,
// an entity and a non-ASCII UTF-8 second line.
const std::string& srtBytes() {
    static const std::string bytes = [] {
        std::string out;
        // The extra 256 bytes leave room for the cue that crosses the target, so the string does
        // not grow again.
        out.reserve(kTargetBytes + 256);
        for (int i = 1; out.size() < kTargetBytes; ++i) {
            out +=
                std::to_string(i) + "\r\n" + timestamp(i * 2000, ',', 3) + " --> " +
                timestamp(i * 2000 + 1500, ',', 3) + "\r\n" + "<i>Line one of cue " +
                std::to_string(i) + "</i> &amp; more\r\n" +
                "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94, second line\r\n\r\n";
        }
        return out;
    }();
    return bytes;
}

const std::string& assBytes() {
    static const std::string bytes = [] {
        // Dialogue lines need the Events section and its Format line ahead of them.
        std::string out =
            "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
            "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
        out.reserve(kTargetBytes + 256);
        for (int i = 1; out.size() < kTargetBytes; ++i) {
            // Text is the last Format field, so its commas, the override tags and the \N and \h
            // escapes all stay inside one field. Cue 1 spans 0:00:02.00 to 0:00:03.50.
            out += "Dialogue: 0," + timestamp(i * 2000, '.', 2) + "," +
                   timestamp(i * 2000 + 1500, '.', 2) + ",Default,,0,0,0,,{\\b1}Cue " +
                   std::to_string(i) + "{\\b0}, with commas\\Nand a second line\\hhere\n";
        }
        return out;
    }();
    return bytes;
}

std::wstring decoded(const std::string& bytes) {
    // A failed decode yields an empty string, and the parse benchmarks would then time an empty
    // parse.
    return decodeSubtitleText(bytes.data(), bytes.size()).value_or(std::wstring());
}

void BM_ParseSrt(benchmark::State& state) {
    // Decoding happens once outside the loop so only parsing is timed; throughput is still counted
    // in file bytes.
    const std::wstring text = decoded(srtBytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseSrt(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * srtBytes().size()));
}

void BM_ParseAss(benchmark::State& state) {
    const std::wstring text = decoded(assBytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseAss(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * assBytes().size()));
}

void BM_DecodeSubtitleText(benchmark::State& state) {
    for (auto _ : state) {
        // Decoding alone, over the same SRT bytes that BM_ParseSrt parses.
        benchmark::DoNotOptimize(decodeSubtitleText(srtBytes().data(), srtBytes().size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * srtBytes().size()));
}

void loadFromDisk(benchmark::State& state, const std::string& bytes, const char* name) {
    // The process id in the name keeps concurrent runs from sharing a file; the file is written
    // once, before timing.
    const auto path = std::filesystem::temp_directory_path() /
                      (std::string("subtitles_bench_") + std::to_string(getpid()) + name);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string narrow = path.string();
    const std::wstring wide(narrow.begin(), narrow.end());
    for (auto _ : state) {
        // Each iteration opens and processes the whole file again.
        benchmark::DoNotOptimize(loadSubtitleFile(wide, 0, L""));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing after the measurements are
    // taken.
    std::filesystem::remove(path, ec);
}

void BM_LoadSrtFile(benchmark::State& state) {
    loadFromDisk(state, srtBytes(), ".srt");
}

void BM_LoadAssFile(benchmark::State& state) {
    loadFromDisk(state, assBytes(), ".ass");
}

}  // namespace

BENCHMARK(BM_ParseSrt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSubtitleText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSrtFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAssFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
