// The four interpolation kernels and their launchers. The per-pixel math is in
// rife_kernel_math.h, shared with the CPU twin.

#include "motion/rife_cuda_kernels.h"

#include <cuda_runtime.h>

#include "motion/rife_kernel_math.h"

namespace rife {
namespace {

__device__ __forceinline__ void writeTexel(cudaSurfaceObject_t surface, int x, int y, float r,
                                           float g, float b) {
    const ushort4 texel =
        make_ushort4(floatToHalf(r), floatToHalf(g), floatToHalf(b), floatToHalf(1.0f));
    surf2Dwrite(texel, surface, x * static_cast<int>(sizeof(ushort4)), y, cudaBoundaryModeTrap);
}

__global__ void rifePreprocessAndSceneDiffKernel(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                                 float* img0, float* img1, float* timestep,
                                                 unsigned long long* sceneDiff, float t,
                                                 PreprocessParams p) {
    __shared__ float s_lumaDiff[kBlockThreads];
    const int x = blockIdx.x * kBlockSide + threadIdx.x;
    const int y = blockIdx.y * kBlockSide + threadIdx.y;
    if (x == 0 && y == 0) {
        *timestep = t;
    }
    float diff = 0.0f;
    if (x < p.tensorWidth && y < p.tensorHeight) {
        float u, v;
        preprocessSourcePoint(p, x, y, u, v);
        const float4 a = tex2D<float4>(tex0, u, v);
        const float4 b = tex2D<float4>(tex1, u, v);
        const size_t plane = static_cast<size_t>(p.tensorWidth) * p.tensorHeight;
        const size_t at = static_cast<size_t>(y) * p.tensorWidth + x;
        const float r0 = softKnee(a.x), g0 = softKnee(a.y), b0 = softKnee(a.z);
        const float r1 = softKnee(b.x), g1 = softKnee(b.y), b1 = softKnee(b.z);
        img0[at] = r0;
        img0[plane + at] = g0;
        img0[2 * plane + at] = b0;
        img1[at] = r1;
        img1[plane + at] = g1;
        img1[2 * plane + at] = b1;
        if (x < p.contentWidth && y < p.contentHeight) {
            diff = fabsf(luma709(r0, g0, b0) - luma709(r1, g1, b1));
        }
    }
    const int i = threadIdx.y * kBlockSide + threadIdx.x;
    s_lumaDiff[i] = diff;
    __syncthreads();
    for (int stride = kBlockThreads / 2; stride > 0; stride >>= 1) {
        if (i < stride) {
            s_lumaDiff[i] = s_lumaDiff[i + stride] + s_lumaDiff[i];
        }
        __syncthreads();
    }
    if (i == 0) {
        const unsigned long long share = sceneDiffFixed(s_lumaDiff[0], p.invContentArea);
        if (share != 0ull) {
            atomicAdd(sceneDiff, share);
        }
    }
}

// The two warp kernels differ only in how a pixel's flows are read.
template <bool Scaled>
__device__ __forceinline__ void warpSynthesizePixel(cudaTextureObject_t tex0,
                                                    cudaTextureObject_t tex1,
                                                    const float* __restrict__ flowMask,
                                                    cudaSurfaceObject_t outSurface,
                                                    const WarpParams& p) {
    const int x = blockIdx.x * kBlockSide + threadIdx.x;
    const int y = blockIdx.y * kBlockSide + threadIdx.y;
    if (x >= p.width || y >= p.height) {
        return;
    }
    const FlowSample s = Scaled ? scaledWarpFlows(flowMask, p, x, y) : warpFlows(flowMask, p, x, y);
    float u0, v0, u1, v1;
    warpSamplePoints(s, x, y, u0, v0, u1, v1);
    const float4 a = tex2D<float4>(tex0, u0, v0);
    const float4 b = tex2D<float4>(tex1, u1, v1);
    writeTexel(outSurface, x, y, blendChannel(s.m, a.x, b.x), blendChannel(s.m, a.y, b.y),
               blendChannel(s.m, a.z, b.z));
}

__global__ void rifeWarpSynthesizeKernel(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                         const float* __restrict__ flowMask,
                                         cudaSurfaceObject_t outSurface, WarpParams p) {
    warpSynthesizePixel<false>(tex0, tex1, flowMask, outSurface, p);
}

__global__ void rifeScaledWarpSynthesizeKernel(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                               const float* __restrict__ flowMask,
                                               cudaSurfaceObject_t outSurface, WarpParams p) {
    warpSynthesizePixel<true>(tex0, tex1, flowMask, outSurface, p);
}

__global__ void rifeDirectCopyKernel(cudaTextureObject_t tex, cudaSurfaceObject_t outSurface, int W,
                                     int H) {
    const int x = blockIdx.x * kBlockSide + threadIdx.x;
    const int y = blockIdx.y * kBlockSide + threadIdx.y;
    if (x >= W || y >= H) {
        return;
    }
    const float4 c = tex2D<float4>(tex, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    writeTexel(outSurface, x, y, c.x, c.y, c.z);
}

dim3 gridOver(int X, int Y) {
    return dim3((static_cast<unsigned>(X) + 15u) / 16u, (static_cast<unsigned>(Y) + 15u) / 16u, 1u);
}

const dim3 kBlock(kBlockSide, kBlockSide, 1);

}  // namespace

cudaTextureObject_t createCudaTextureObject(cudaArray_t array) {
    if (!array) {
        return 0;
    }
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    cudaTextureDesc texture{};
    texture.addressMode[0] = cudaAddressModeClamp;
    texture.addressMode[1] = cudaAddressModeClamp;
    texture.addressMode[2] = cudaAddressModeWrap;
    texture.filterMode = cudaFilterModeLinear;
    texture.readMode = cudaReadModeElementType;
    texture.normalizedCoords = 0;
    cudaTextureObject_t object = 0;
    if (cudaCreateTextureObject(&object, &resource, &texture, nullptr) != cudaSuccess) {
        cudaGetLastError();
        return 0;
    }
    return object;
}

cudaSurfaceObject_t createCudaSurfaceObject(cudaArray_t array) {
    if (!array) {
        return 0;
    }
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    cudaSurfaceObject_t object = 0;
    if (cudaCreateSurfaceObject(&object, &resource) != cudaSuccess) {
        cudaGetLastError();
        return 0;
    }
    return object;
}

cudaError_t launchRifeDirectCopy(cudaTextureObject_t tex, cudaSurfaceObject_t outSurface, int W,
                                 int H, cudaStream_t stream) {
    rifeDirectCopyKernel<<<gridOver(W, H), kBlock, 0, stream>>>(tex, outSurface, W, H);
    return cudaGetLastError();
}

cudaError_t launchRifePreprocessAndSceneDiff(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                             float* img0, float* img1, float* timestep,
                                             unsigned long long* sceneDiff, float t, int W, int H,
                                             int CW, int CH, int TW, int TH, cudaStream_t stream) {
    const cudaError_t cleared = cudaMemsetAsync(sceneDiff, 0, sizeof(*sceneDiff), stream);
    if (cleared != cudaSuccess) {
        return cleared;
    }
    const PreprocessParams p = makePreprocessParams(W, H, CW, CH, TW, TH);
    rifePreprocessAndSceneDiffKernel<<<gridOver(TW, TH), kBlock, 0, stream>>>(
        tex0, tex1, img0, img1, timestep, sceneDiff, t, p);
    return cudaGetLastError();
}

cudaError_t launchRifeWarpSynthesize(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                     const float* flowMask, cudaSurfaceObject_t outSurface, int W,
                                     int H, int CW, int CH, int TW, int TH, cudaStream_t stream,
                                     float stillPixelThreshold, bool hardsubGuard) {
    const WarpParams p = makeWarpParams(W, H, CW, CH, TW, TH, stillPixelThreshold, hardsubGuard);
    rifeWarpSynthesizeKernel<<<gridOver(W, H), kBlock, 0, stream>>>(tex0, tex1, flowMask,
                                                                    outSurface, p);
    return cudaGetLastError();
}

cudaError_t launchRifeScaledWarpSynthesize(cudaTextureObject_t tex0, cudaTextureObject_t tex1,
                                           const float* flowMask, cudaSurfaceObject_t outSurface,
                                           int W, int H, int CW, int CH, int TW, int TH,
                                           float flow0Scale, float flow1Scale, float t,
                                           cudaStream_t stream, float stillPixelThreshold,
                                           bool hardsubGuard) {
    WarpParams p = makeWarpParams(W, H, CW, CH, TW, TH, stillPixelThreshold, hardsubGuard);
    p.flow0Scale = flow0Scale;
    p.flow1Scale = flow1Scale;
    p.t = t;
    rifeScaledWarpSynthesizeKernel<<<gridOver(W, H), kBlock, 0, stream>>>(tex0, tex1, flowMask,
                                                                          outSurface, p);
    return cudaGetLastError();
}

}  // namespace rife
