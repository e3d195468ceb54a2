// The kernels' CPU twin at 1920 x 1088 in ms and GB/s, in its baseline and x86-64-v3
// builds, each beside a copy of the same number of bytes (read plus write) on the same
// worker threads in the same run. Warp cases run with flows random per pixel and with a
// smooth flow field, as real footage has.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "motion/rife_cpu_kernels.h"
#include "motion/rife_cpu_kernels_variants.h"
#include "motion/rife_kernel_math.h"
#include "platform/compute.h"

namespace {

// The frame (W x H) and the network tensor (TW x TH) have the same size here, so the kernels
// neither scale nor pad between them.
constexpr int W = 1920, H = 1088, TW = 1920, TH = 1088;
// A frame has four 2-byte half values per pixel: 1920 * 1088 * 8 = 16,711,680 bytes. A tensor
// plane has one 4-byte float per pixel, 8,355,840 bytes.
constexpr std::size_t kFrameBytes = std::size_t{W} * H * 8;
constexpr std::size_t kTensorBytes = std::size_t{TW} * TH * 4;

// Inputs shared by every case: the half-float frames a, b and out, the three-plane tensors img0
// and img1, and the two five-plane flow tensors.
struct Inputs {
    std::vector<uint16_t> a, b, out;
    std::vector<float> img0, img1, flow, smoothFlow;
    Inputs()
        : a(W * H * 4),
          b(W * H * 4),
          out(W * H * 4),
          img0(3 * TW * TH),
          img1(3 * TW * TH),
          flow(5 * TW * TH),
          smoothFlow(5 * TW * TH) {
        // Seed 1 gives every run, and both builds, the same inputs.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(0.0f, 1.0f), f(-8.0f, 8.0f);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = rife::floatToHalf(d(rng));
            b[i] = rife::floatToHalf(d(rng));
        }
        // The random field sets every plane independently per pixel, including the fifth.
        for (auto& v : flow) {
            v = f(rng);
        }
        const std::size_t plane = std::size_t{TW} * TH;
        // In the smooth field, planes 2 and 3 negate planes 0 and 1, and plane 4 stays in
        // 0.1..0.9. For example, wave = 1 gives 6, then the cosine term, then -6, its negation,
        // and 0.9.
        for (int y = 0; y < TH; ++y) {
            for (int x = 0; x < TW; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * TW + x;
                // Dividing by 97 and 53 makes neighbouring pixels get nearly the same flow, unlike
                // the random field.
                const float wave = std::sin(x / 97.0f + y / 53.0f);
                smoothFlow[at] = 6.0f * wave;
                smoothFlow[plane + at] = 3.0f * std::cos(x / 71.0f - y / 89.0f);
                smoothFlow[2 * plane + at] = -smoothFlow[at];
                smoothFlow[3 * plane + at] = -smoothFlow[plane + at];
                smoothFlow[4 * plane + at] = 0.5f + 0.4f * wave;
            }
        }
    }
};

// Built on the first call, which each case makes before its timed loop, so filling the inputs is
// never timed.
Inputs& inputs() {
    static Inputs in;
    return in;
}

// One pool for every case, so each kernel and the copy it is compared with run on the same worker
// threads.
platform::compute::WorkerPool& pool() {
    static platform::compute::WorkerPool p(0, "bench");
    return p;
}

// Points at the vector's data as a W x H half-float image.
rife::HalfImageView view(const std::vector<uint16_t>& v) {
    return {v.data(), W, H};
}

// Bytes processed are the per-iteration traffic times the iterations, from which the library
// reports a rate. "MB" shows the traffic of one iteration.
void finish(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Arg 0: the baseline x86-64 build of the kernels; 1: the x86-64-v3 build.
struct Variant {
    // The pointer types come from the baseline functions, so the v3 functions must have the same
    // signatures.
    decltype(&rife::baseline::cpuDirectCopy) copy;
    decltype(&rife::baseline::cpuPreprocessAndSceneDiff) preprocess;
    decltype(&rife::baseline::cpuWarpSynthesize) warp;
    decltype(&rife::baseline::cpuScaledWarpSynthesize) scaledWarp;
};

// Returns null after SkipWithError when v3 is asked for on a processor without it. A skipped case
// runs no iteration, so the caller never dereferences the null.
const Variant* variant(benchmark::State& state) {
    static const Variant kBaseline{
        rife::baseline::cpuDirectCopy, rife::baseline::cpuPreprocessAndSceneDiff,
        rife::baseline::cpuWarpSynthesize, rife::baseline::cpuScaledWarpSynthesize};
    static const Variant kV3{rife::v3::cpuDirectCopy, rife::v3::cpuPreprocessAndSceneDiff,
                             rife::v3::cpuWarpSynthesize, rife::v3::cpuScaledWarpSynthesize};
    if (state.range(0) == 0) {
        state.SetLabel("baseline");
        return &kBaseline;
    }
    if (!rife::cpuHasV3()) {
        state.SkipWithError("this processor has no x86-64-v3");
        return nullptr;
    }
    state.SetLabel("x86-64-v3");
    return &kV3;
}

// Arg 1 of the warp cases: 0 random flows, 1 the smooth field.
const std::vector<float>& flows(const benchmark::State& state) {
    return state.range(1) == 0 ? inputs().flow : inputs().smoothFlow;
}

void BM_DirectCopy(benchmark::State& state) {
    auto& in = inputs();
    const Variant* v = variant(state);
    for (auto _ : state) {
        v->copy(pool(), view(in.a), {in.out.data(), W, H});
        benchmark::DoNotOptimize(in.out.data());
    }
    finish(state, 2 * kFrameBytes);
}

void BM_PreprocessAndSceneDiff(benchmark::State& state) {
    auto& in = inputs();
    const Variant* v = variant(state);
    float t = 0;
    unsigned long long diff = 0;
    for (auto _ : state) {
        v->preprocess(pool(), view(in.a), view(in.b), in.img0.data(), in.img1.data(), &t, &diff,
                      0.5f, W, H, TW, TH);
        benchmark::DoNotOptimize(diff);
    }
    // Two frames are read and six tensor planes are written (img0 and img1, three each):
    // 33,423,360 + 50,135,040 = 83,558,400 bytes.
    finish(state, 2 * kFrameBytes + 6 * kTensorBytes);
}

void BM_WarpSynthesize(benchmark::State& state) {
    auto& in = inputs();
    const Variant* v = variant(state);
    for (auto _ : state) {
        v->warp(pool(), view(in.a), view(in.b), flows(state).data(), {in.out.data(), W, H}, W, H,
                TW, TH, 0.15f, true);
        benchmark::DoNotOptimize(in.out.data());
    }
    // Frames a and b are read, out is written, and five flow planes are read: 50,135,040 +
    // 41,779,200 = 91,914,240 bytes.
    finish(state, 3 * kFrameBytes + 5 * kTensorBytes);
}

void BM_ScaledWarpSynthesize(benchmark::State& state) {
    auto& in = inputs();
    const Variant* v = variant(state);
    for (auto _ : state) {
        v->scaledWarp(pool(), view(in.a), view(in.b), flows(state).data(), {in.out.data(), W, H}, W,
                      H, TW, TH, 1.5f, 0.7f, 0.6f, 0.15f, true);
        benchmark::DoNotOptimize(in.out.data());
    }
    finish(state, 3 * kFrameBytes + 5 * kTensorBytes);
}

// A copy of bytes/2 split over the kernels' worker pool, so read plus write equals
// the kernel's traffic on the same threads.
void BM_ThreadedCopy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    // Half the bytes are read and half are written, so the traffic equals the kernel's.
    std::vector<char> src(bytes / 2, 1), dst(bytes / 2);
    constexpr int kChunks = 256;
    // The chunk size rounds up. For the warp's 45,957,120-byte half it is 179,520, which divides
    // exactly. Otherwise the last chunks are cut by the min, or skipped when they start past the
    // end.
    const std::size_t chunk = (src.size() + kChunks - 1) / kChunks;
    for (auto _ : state) {
        pool().run(kChunks, 1, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const std::size_t at = static_cast<std::size_t>(i) * chunk;
                if (at < src.size())
                    std::memcpy(dst.data() + at, src.data() + at, std::min(chunk, src.size() - at));
            }
        });
        benchmark::DoNotOptimize(dst.data());
        // Makes the copied bytes count as observed, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    finish(state, bytes);
}

// Each kernel is registered just before the threaded copy of its byte count, so the two print side
// by side. Real time is used because the work runs on the worker threads.
BENCHMARK(BM_DirectCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadedCopy)->Arg(2 * kFrameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreprocessAndSceneDiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadedCopy)
    ->Arg(2 * kFrameBytes + 6 * kTensorBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Four cases: the baseline and v3 builds, each with the random and the smooth flows.
BENCHMARK(BM_WarpSynthesize)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ScaledWarpSynthesize)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ThreadedCopy)
    ->Arg(3 * kFrameBytes + 5 * kTensorBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
