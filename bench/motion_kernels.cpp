// The kernels' CPU twin at 1920 x 1088 in ms and GB/s, each beside a memcpy
// that moves the same number of bytes (read plus write) in the same run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "motion/rife_cpu_kernels.h"
#include "motion/rife_kernel_math.h"
#include "platform/compute.h"

namespace {

constexpr int W = 1920, H = 1088, TW = 1920, TH = 1088;
constexpr std::size_t kFrameBytes = std::size_t{W} * H * 8;
constexpr std::size_t kTensorBytes = std::size_t{TW} * TH * 4;

struct Inputs {
    std::vector<uint16_t> a, b, out;
    std::vector<float> img0, img1, flow;
    Inputs()
        : a(W * H * 4),
          b(W * H * 4),
          out(W * H * 4),
          img0(3 * TW * TH),
          img1(3 * TW * TH),
          flow(5 * TW * TH) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(0.0f, 1.0f), f(-8.0f, 8.0f);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = rife::floatToHalf(d(rng));
            b[i] = rife::floatToHalf(d(rng));
        }
        for (auto& v : flow) {
            v = f(rng);
        }
    }
};

Inputs& inputs() {
    static Inputs in;
    return in;
}

platform::compute::WorkerPool& pool() {
    static platform::compute::WorkerPool p(0, "bench");
    return p;
}

rife::HalfImageView view(const std::vector<uint16_t>& v) {
    return {v.data(), W, H};
}

void finish(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_DirectCopy(benchmark::State& state) {
    auto& in = inputs();
    for (auto _ : state) {
        rife::cpuDirectCopy(pool(), view(in.a), {in.out.data(), W, H});
        benchmark::DoNotOptimize(in.out.data());
    }
    finish(state, 2 * kFrameBytes);
}

void BM_PreprocessAndSceneDiff(benchmark::State& state) {
    auto& in = inputs();
    float t = 0;
    unsigned long long diff = 0;
    for (auto _ : state) {
        rife::cpuPreprocessAndSceneDiff(pool(), view(in.a), view(in.b), in.img0.data(),
                                        in.img1.data(), &t, &diff, 0.5f, W, H, TW, TH);
        benchmark::DoNotOptimize(diff);
    }
    finish(state, 2 * kFrameBytes + 6 * kTensorBytes);
}

void BM_WarpSynthesize(benchmark::State& state) {
    auto& in = inputs();
    for (auto _ : state) {
        rife::cpuWarpSynthesize(pool(), view(in.a), view(in.b), in.flow.data(),
                                {in.out.data(), W, H}, W, H, TW, TH, 0.15f, true);
        benchmark::DoNotOptimize(in.out.data());
    }
    finish(state, 3 * kFrameBytes + 5 * kTensorBytes);
}

void BM_ScaledWarpSynthesize(benchmark::State& state) {
    auto& in = inputs();
    for (auto _ : state) {
        rife::cpuScaledWarpSynthesize(pool(), view(in.a), view(in.b), in.flow.data(),
                                      {in.out.data(), W, H}, W, H, TW, TH, 1.5f, 0.7f, 0.6f, 0.15f,
                                      true);
        benchmark::DoNotOptimize(in.out.data());
    }
    finish(state, 3 * kFrameBytes + 5 * kTensorBytes);
}

// memcpy of bytes/2, so read plus write equals the kernel's traffic.
void BM_Memcpy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    std::vector<char> src(bytes / 2, 1), dst(bytes / 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    finish(state, bytes);
}

BENCHMARK(BM_DirectCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(2 * kFrameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreprocessAndSceneDiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)
    ->Arg(2 * kFrameBytes + 6 * kTensorBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WarpSynthesize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScaledWarpSynthesize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)
    ->Arg(3 * kFrameBytes + 5 * kTensorBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
