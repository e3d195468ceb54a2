#pragma once
// CPU twin of the four interpolation kernels: the same per-pixel math
// (rife_kernel_math.h), split over a worker pool. Frames are tightly packed
// RGBA16F texels (8 bytes each); tensors are planar floats of TW x TH.

#include <cstdint>

namespace platform::compute {
class WorkerPool;
}

namespace rife {

struct HalfImageView {
    const uint16_t* texels = nullptr;
    int width = 0;
    int height = 0;
};

struct HalfImageTarget {
    uint16_t* texels = nullptr;
    int width = 0;
    int height = 0;
};

// Bilinear fetch with clamp addressing at unnormalised (u, v), as the texture
// unit does it (with exact weights).
void sampleBilinear(const HalfImageView& image, float u, float v, float out[4]);

void cpuDirectCopy(platform::compute::WorkerPool& pool, const HalfImageView& source,
                   const HalfImageTarget& out);

// Writes img0, img1 (3 planes each) and timestep, and sets sceneDiff to the
// fixed-point mean luma difference over the content grid.
void cpuPreprocessAndSceneDiff(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                               const HalfImageView& tex1, float* img0, float* img1, float* timestep,
                               unsigned long long* sceneDiff, float t, int CW, int CH, int TW,
                               int TH);

void cpuWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                       const HalfImageView& tex1, const float* flowMask, const HalfImageTarget& out,
                       int CW, int CH, int TW, int TH, float stillPixelThreshold,
                       bool hardsubGuard);

void cpuScaledWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                             const HalfImageView& tex1, const float* flowMask,
                             const HalfImageTarget& out, int CW, int CH, int TW, int TH,
                             float flow0Scale, float flow1Scale, float t, float stillPixelThreshold,
                             bool hardsubGuard);

// The scene difference as a float from its fixed-point accumulator.
float sceneDiffFromFixed(unsigned long long fixed);

}  // namespace rife
