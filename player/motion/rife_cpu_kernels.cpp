/*
 * Routes each CPU kernel entry point to the x86-64-v3 build or the baseline build, chosen by a
 * processor check that runs once and is then cached. Both builds are declared with the same
 * signatures, so every wrapper passes its arguments through unchanged. The file also owns the
 * shared table that decodes half floats, and the conversion of the scene-difference accumulator
 * back to a float.
 */
#include "motion/rife_cpu_kernels.h"

#include <vector>

#include "motion/rife_cpu_kernels_variants.h"
#include "motion/rife_kernel_math.h"

namespace rife {

const float* halfTableData() {
    // Built once, on the first call, as a function-local static, so C++ guarantees one
    // initialisation even across threads. The 65536 entries cover every uint16_t bit pattern, so
    // any half value indexes the table directly.
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (uint32_t i = 0; i < 65536; ++i) {
            t[i] = halfToFloat(static_cast<uint16_t>(i));
        }
        return t;
    }();
    return table.data();
}

bool cpuHasV3() {
    static const bool has = [] {
        // This fills in the processor feature data, so the check below also works if it runs
        // before static constructors. The result is cached, so later calls only read a flag.
        __builtin_cpu_init();
        return __builtin_cpu_supports("x86-64-v3") != 0;
    }();
    return has;
}

void sampleBilinear(const HalfImageView& image, float u, float v, float out[4]) {
    cpuHasV3() ? v3::sampleBilinear(image, u, v, out) : baseline::sampleBilinear(image, u, v, out);
}

void cpuDirectCopy(platform::compute::WorkerPool& pool, const HalfImageView& source,
                   const HalfImageTarget& out) {
    cpuHasV3() ? v3::cpuDirectCopy(pool, source, out) : baseline::cpuDirectCopy(pool, source, out);
}

void cpuPreprocessAndSceneDiff(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                               const HalfImageView& tex1, float* img0, float* img1, float* timestep,
                               unsigned long long* sceneDiff, float t, int CW, int CH, int TW,
                               int TH) {
    // Both namespaces declare the function with the same signature, so either name decays to the
    // same pointer type.
    auto* fn = cpuHasV3() ? v3::cpuPreprocessAndSceneDiff : baseline::cpuPreprocessAndSceneDiff;
    fn(pool, tex0, tex1, img0, img1, timestep, sceneDiff, t, CW, CH, TW, TH);
}

void cpuWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                       const HalfImageView& tex1, const float* flowMask, const HalfImageTarget& out,
                       int CW, int CH, int TW, int TH, float stillPixelThreshold,
                       bool hardsubGuard) {
    auto* fn = cpuHasV3() ? v3::cpuWarpSynthesize : baseline::cpuWarpSynthesize;
    fn(pool, tex0, tex1, flowMask, out, CW, CH, TW, TH, stillPixelThreshold, hardsubGuard);
}

void cpuScaledWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                             const HalfImageView& tex1, const float* flowMask,
                             const HalfImageTarget& out, int CW, int CH, int TW, int TH,
                             float flow0Scale, float flow1Scale, float t, float stillPixelThreshold,
                             bool hardsubGuard) {
    auto* fn = cpuHasV3() ? v3::cpuScaledWarpSynthesize : baseline::cpuScaledWarpSynthesize;
    fn(pool, tex0, tex1, flowMask, out, CW, CH, TW, TH, flow0Scale, flow1Scale, t,
       stillPixelThreshold, hardsubGuard);
}

float sceneDiffFromFixed(unsigned long long fixed) {
    // The product is formed in double before narrowing to float. For example, fixed = 2^39 gives
    // 0.5.
    return static_cast<float>(static_cast<double>(fixed) * kSceneDiffFixedInverse);
}

}  // namespace rife
