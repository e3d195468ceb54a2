#pragma once
// Launchers of the four interpolation kernels (CUDA builds only). Every launch
// uses 16 x 16 blocks on the caller's stream and returns cudaGetLastError().
// Frames are RGBA16F texture objects (clamp, linear, unnormalised coordinates);
// the output is a surface object of the same format.

#include <cuda_runtime_api.h>

namespace rife {

// Texture object over a mapped RGBA16F array: clamp in x and y, linear
// filtering, element-type reads, unnormalised coordinates. 0 on failure.
cudaTextureObject_t createCudaTextureObject(cudaArray_t array);
// Surface object over a mapped array. 0 on failure.
cudaSurfaceObject_t createCudaSurfaceObject(cudaArray_t array);

cudaError_t launchRifeDirectCopy(cudaTextureObject_t tex, cudaSurfaceObject_t outSurface, int W,
                                 int H, cudaStream_t stream);

// sceneDiff is a 64-bit fixed-point accumulator (scale 2^40), zeroed here first.
cudaError_t launchRifePreprocessAndSceneDiff(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                             float* img0, float* img1, float* timestep,
                                             unsigned long long* sceneDiff, float t, int W, int H,
                                             int CW, int CH, int TW, int TH, cudaStream_t stream);

cudaError_t launchRifeWarpSynthesize(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                     const float* flowMask, cudaSurfaceObject_t outSurface, int W,
                                     int H, int CW, int CH, int TW, int TH, cudaStream_t stream,
                                     float stillPixelThreshold, bool hardsubGuard);

cudaError_t launchRifeScaledWarpSynthesize(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                           const float* flowMask, cudaSurfaceObject_t outSurface,
                                           int W, int H, int CW, int CH, int TW, int TH,
                                           float flow0Scale, float flow1Scale, float t,
                                           cudaStream_t stream, float stillPixelThreshold,
                                           bool hardsubGuard);

}  // namespace rife
