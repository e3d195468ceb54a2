// One network run through the inference layer: the stand-in model (a constant output) and
// the real model (made by scripts/fetch-model), at 1920 x 1088, 960 x 544, and the sizes the
// engine picks on the CPU: 640 x 384 (720p content) and 512 x 320 (1080p and 4K content).
// The engine runs the network once per source pair (its other frames are warps), so one
// iteration here is the network cost of one pair.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/inference.h"
#include "standin_model.h"

namespace {

void runNetwork(benchmark::State& state, const std::string& model) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> plan;
    std::string error;
    if (platform::inference::buildPlan(
            std::span(reinterpret_cast<const uint8_t*>(model.data()), model.size()), w, h, plan,
            error) != platform::inference::BuildResult::Ok) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto net = platform::inference::Network::load(
        plan, std::span(reinterpret_cast<const uint8_t*>(model.data()), model.size()));
    const std::size_t plane = static_cast<std::size_t>(w) * h;
    std::vector<float> img(3 * plane, 0.5f), out(5 * plane);
    for (auto _ : state) {
        if (!net->run(img.data(), img.data(), 0.5f, out.data())) {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_StandInNetworkRun(benchmark::State& state) {
    runNetwork(state, standin::makeModel({}));
}

void BM_RealNetworkRun(benchmark::State& state) {
    std::ifstream in(PLAYER_MOTION_MODEL, std::ios::binary);
    const std::string model((std::istreambuf_iterator<char>(in)), {});
    if (model.empty()) {
        state.SkipWithError("no model: run scripts/fetch-model");
        return;
    }
    runNetwork(state, model);
}

BENCHMARK(BM_StandInNetworkRun)
    ->Args({1920, 1088})
    ->Args({960, 544})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RealNetworkRun)
    ->Args({1920, 1088})
    ->Args({960, 544})
    ->Args({640, 384})
    ->Args({512, 320})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
