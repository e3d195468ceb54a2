// One stand-in network run through the inference layer at 1920 x 1088 and 960 x 544.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/inference.h"
#include "standin_model.h"

namespace {

void BM_StandInNetworkRun(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::string model = standin::makeModel({});
    std::vector<uint8_t> plan;
    std::string error;
    if (platform::inference::buildPlan(
            std::span(reinterpret_cast<const uint8_t*>(model.data()), model.size()), w, h, plan,
            error) != platform::inference::BuildResult::Ok) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto net = platform::inference::Network::load(plan);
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

BENCHMARK(BM_StandInNetworkRun)
    ->Args({1920, 1088})
    ->Args({960, 544})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
