#pragma once
// The CPU twin is built twice: for baseline x86-64 and for x86-64-v3 (AVX2, FMA, F16C).
// rife_cpu_kernels.cpp picks one at run time; tests may call either directly.

#include "motion/rife_cpu_kernels.h"

namespace rife {

// Every half value decoded once: a table read beats the bit twiddling per tap.
const float* halfTableData();

// True when this processor runs the x86-64-v3 build.
bool cpuHasV3();

#define RIFE_DECLARE_CPU_VARIANT(ns)                                                               \
    namespace ns {                                                                                 \
    void sampleBilinear(const HalfImageView& image, float u, float v, float out[4]);               \
    void cpuDirectCopy(platform::compute::WorkerPool& pool, const HalfImageView& source,           \
                       const HalfImageTarget& out);                                                \
    void cpuPreprocessAndSceneDiff(platform::compute::WorkerPool& pool, const HalfImageView& tex0, \
                                   const HalfImageView& tex1, float* img0, float* img1,            \
                                   float* timestep, unsigned long long* sceneDiff, float t,        \
                                   int CW, int CH, int TW, int TH);                                \
    void cpuWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,         \
                           const HalfImageView& tex1, const float* flowMask,                       \
                           const HalfImageTarget& out, int CW, int CH, int TW, int TH,             \
                           float stillPixelThreshold, bool hardsubGuard);                          \
    void cpuScaledWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,   \
                                 const HalfImageView& tex1, const float* flowMask,                 \
                                 const HalfImageTarget& out, int CW, int CH, int TW, int TH,       \
                                 float flow0Scale, float flow1Scale, float t,                      \
                                 float stillPixelThreshold, bool hardsubGuard);                    \
    }

RIFE_DECLARE_CPU_VARIANT(baseline)
RIFE_DECLARE_CPU_VARIANT(v3)

#undef RIFE_DECLARE_CPU_VARIANT

}  // namespace rife
