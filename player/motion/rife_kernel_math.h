#pragma once
// Per-pixel math of the four interpolation kernels, shared by the CUDA kernels
// and their CPU twin so both follow the same sampling, guard and rounding rules.
// Frames are RGBA 16-bit float texels; tensors are planar 32-bit floats.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__CUDACC__)
#define HD __host__ __device__ __forceinline__
#else
// Internal linkage: the CPU twin is compiled once for baseline x86-64 and once for
// x86-64-v3, and the two copies of each function must never be merged by the linker.
#define HD static inline
#endif

// RIFE_CPU_V3: the including file compiles for x86-64-v3 through a target pragma,
// which does not define the instruction-set macros in C++.
#if !defined(__CUDACC__) && (defined(__F16C__) || defined(RIFE_CPU_V3))
#define RIFE_HAVE_F16C 1
#include <immintrin.h>
#endif

namespace rife {

constexpr int kBlockSide = 16;  // every launch uses 16 x 16 thread blocks
constexpr int kBlockThreads = kBlockSide * kBlockSide;
constexpr float kKneeStart = 0.85f;
constexpr float kKneeRange = 0.15f;
constexpr float kSubtitleBandStart = 0.78f;       // rows below 78 % of the height
constexpr float kSubtitleBandLimitScale = 6.25f;  // 2.5 x the threshold length
// The scene difference is summed as 64-bit fixed point so the result does not
// depend on the order in which blocks finish.
constexpr float kSceneDiffFixedScale = 1099511627776.0f;  // 2^40
constexpr double kSceneDiffFixedInverse = 1.0 / 1099511627776.0;

struct Float4 {
    float x, y, z, w;
};

// Fused multiply-add where the hardware has one; a plain multiply-add on CPUs
// built without FMA (a software fma would cost more than the whole pixel).
HD float madd(float a, float b, float c) {
#if defined(__CUDA_ARCH__) || defined(__FMA__) || defined(RIFE_CPU_V3)
    return fmaf(a, b, c);
#else
    return a * b + c;
#endif
}

HD float clampf(float v, float lo, float hi) {
    // Below first, then above; a NaN becomes lo.
#if defined(__CUDA_ARCH__)
    v = fmaxf(v, lo);
    return fminf(v, hi);
#else
    // fmaxf/fminf are library calls on baseline x86-64; this is the same rule.
    v = v >= lo ? v : lo;
    return v <= hi ? v : hi;
#endif
}

HD float floorFast(float v) {
#if defined(__CUDA_ARCH__)
    return floorf(v);
#else
    // floorf is a library call without SSE4.1; values this large are integers.
    if (!(std::fabs(v) < 8388608.0f)) {
        return v;
    }
    const float t = static_cast<float>(static_cast<int>(v));
    return t > v ? t - 1.0f : t;
#endif
}

HD uint32_t floatBits(float f) {
#if defined(__CUDA_ARCH__)
    return __float_as_uint(f);
#else
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
#endif
}

HD float bitsFloat(uint32_t u) {
#if defined(__CUDA_ARCH__)
    return __uint_as_float(u);
#else
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
#endif
}

// IEEE binary32 -> binary16, round to nearest, ties to even; NaN stays NaN.
HD uint16_t floatToHalfSoft(float f) {
    const uint32_t x = floatBits(f);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t a = x & 0x7fffffffu;
    if (a >= 0x7f800000u) {
        return static_cast<uint16_t>(sign | (a > 0x7f800000u ? 0x7e00u : 0x7c00u));
    }
    if (a >= 0x477ff000u) {  // 65520 and above round to infinity
        return static_cast<uint16_t>(sign | 0x7c00u);
    }
    if (a < 0x38800000u) {       // below the smallest normal half
        if (a <= 0x33000000u) {  // up to 2^-25: zero (2^-25 is a tie towards even 0)
            return static_cast<uint16_t>(sign);
        }
        const uint32_t e = a >> 23;
        const uint32_t m = (a & 0x7fffffu) | 0x800000u;
        const uint32_t shift = 126u - e;
        uint32_t r = m >> shift;
        const uint32_t rem = m & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        if (rem > halfway || (rem == halfway && (r & 1u))) {
            ++r;
        }
        return static_cast<uint16_t>(sign | r);
    }
    uint32_t r = (a - 0x38000000u) >> 13;
    const uint32_t rem = a & 0x1fffu;
    if (rem > 0x1000u || (rem == 0x1000u && (r & 1u))) {
        ++r;  // a carry into the exponent is the correct result
    }
    return static_cast<uint16_t>(sign | r);
}

HD uint16_t floatToHalf(float f) {
#if defined(RIFE_HAVE_F16C)
    // The converter rounds the same way; only NaN payloads differ, so NaN is made
    // canonical first.
    if (f != f) {
        return static_cast<uint16_t>(((floatBits(f) >> 16) & 0x8000u) | 0x7e00u);
    }
    return static_cast<uint16_t>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
#else
    return floatToHalfSoft(f);
#endif
}

HD float halfToFloat(uint16_t h) {
    const uint32_t shifted = static_cast<uint32_t>(h & 0x7fffu) << 13;
    const uint32_t exponent = shifted & 0x0f800000u;
    const uint32_t rebiased = shifted + 0x38000000u;
    float magnitude;
    if (exponent == 0x0f800000u) {  // infinity and NaN
        magnitude = bitsFloat(rebiased + 0x38000000u);
    } else if (exponent == 0) {  // zero and subnormals: exact through one subtraction
        magnitude = bitsFloat(rebiased + 0x00800000u) - bitsFloat(0x38800000u);
    } else {
        magnitude = bitsFloat(rebiased);
    }
    return bitsFloat(floatBits(magnitude) | (static_cast<uint32_t>(h & 0x8000u) << 16));
}

// Soft knee of a colour channel before the network: (0.85, inf) maps into (0.85, 1).
HD float softKnee(float c) {
    if (!(c > 0.0f)) {
        return 0.0f;
    }
    if (c <= kKneeStart) {
        return c;
    }
    const float d = c - kKneeStart;
    return madd(kKneeRange, d / (d + kKneeRange), kKneeStart);
}

// Rec. 709 luma of kneed values.
HD float luma709(float r, float g, float b) {
    return madd(b, 0.0722f, madd(r, 0.2126f, g * 0.7152f));
}

// Texel taps of a bilinear fetch with clamp addressing at unnormalised (u, v):
// texel i covers [i, i + 1) and has its centre at i + 0.5.
struct BilinearTaps {
    int x0, x1, y0, y1;
    float fx, fy;
};

HD BilinearTaps bilinearTaps(float u, float v, int width, int height) {
    const float bu = u - 0.5f;
    const float bv = v - 0.5f;
    const float iu = floorFast(bu);
    const float iv = floorFast(bv);
    BilinearTaps t;
    t.fx = bu - iu;
    t.fy = bv - iv;
    // Clamp in float before converting, so huge flows cannot overflow an int.
    const float maxX = static_cast<float>(width - 1);
    const float maxY = static_cast<float>(height - 1);
    t.x0 = static_cast<int>(clampf(iu, 0.0f, maxX));
    t.x1 = static_cast<int>(clampf(iu + 1.0f, 0.0f, maxX));
    t.y0 = static_cast<int>(clampf(iv, 0.0f, maxY));
    t.y1 = static_cast<int>(clampf(iv + 1.0f, 0.0f, maxY));
    if (!(t.fx == t.fx)) {
        t.fx = 0.0f;
    }
    if (!(t.fy == t.fy)) {
        t.fy = 0.0f;
    }
    return t;
}

HD float lerp(float a, float b, float f) {
    return madd(f, b - a, a);
}

// Launch-time constants of the preprocessing kernel.
struct PreprocessParams {
    int contentWidth, contentHeight, tensorWidth, tensorHeight;
    float scaleX, scaleY, invContentArea;
};

HD PreprocessParams makePreprocessParams(int W, int H, int CW, int CH, int TW, int TH) {
    PreprocessParams p;
    p.contentWidth = CW;
    p.contentHeight = CH;
    p.tensorWidth = TW;
    p.tensorHeight = TH;
    p.scaleX = static_cast<float>(W) / static_cast<float>(CW);
    p.scaleY = static_cast<float>(H) / static_cast<float>(CH);
    p.invContentArea = 1.0f / static_cast<float>(CW * CH);
    return p;
}

// Source coordinate of tensor element (x, y): padding repeats the last content
// column and row; with scale 2 it is the shared corner of a 2 x 2 block.
HD void preprocessSourcePoint(const PreprocessParams& p, int x, int y, float& u, float& v) {
    const int sx = x < p.contentWidth - 1 ? x : p.contentWidth - 1;
    const int sy = y < p.contentHeight - 1 ? y : p.contentHeight - 1;
    u = (static_cast<float>(sx) + 0.5f) * p.scaleX;
    v = (static_cast<float>(sy) + 0.5f) * p.scaleY;
}

// Fixed-point share of one block's reduced luma difference.
HD unsigned long long sceneDiffFixed(float blockSum, float invContentArea) {
    if (!(blockSum > 0.0f)) {
        return 0ull;
    }
    return static_cast<unsigned long long>(blockSum * invContentArea * kSceneDiffFixedScale);
}

// Launch-time constants of both warp kernels.
struct WarpParams {
    int width, height, contentWidth, contentHeight, tensorWidth, tensorHeight;
    float gridScaleX, gridScaleY, flowScaleX, flowScaleY, stillThresholdSq;
    float flow0Scale, flow1Scale, t;  // scaled warp only
    bool hardsubGuard;
};

HD WarpParams makeWarpParams(int W, int H, int CW, int CH, int TW, int TH,
                             float stillPixelThreshold, bool hardsubGuard) {
    WarpParams p;
    p.width = W;
    p.height = H;
    p.contentWidth = CW;
    p.contentHeight = CH;
    p.tensorWidth = TW;
    p.tensorHeight = TH;
    p.gridScaleX = static_cast<float>(CW) / static_cast<float>(W);
    p.gridScaleY = static_cast<float>(CH) / static_cast<float>(H);
    p.flowScaleX = static_cast<float>(W) / static_cast<float>(CW);
    p.flowScaleY = static_cast<float>(H) / static_cast<float>(CH);
    p.stillThresholdSq =
        stillPixelThreshold > 0.0f ? stillPixelThreshold * stillPixelThreshold : 0.0f;
    p.flow0Scale = 1.0f;
    p.flow1Scale = 1.0f;
    p.t = 0.5f;
    p.hardsubGuard = hardsubGuard;
    return p;
}

struct FlowSample {
    float f0x, f0y, f1x, f1y, m;
};

// Bilinear read of the five flow_mask planes at the grid point of output pixel (x, y).
HD FlowSample sampleFlowMask(const float* flowMask, const WarpParams& p, int x, int y) {
    const float gx = clampf(madd(static_cast<float>(x) + 0.5f, p.gridScaleX, -0.5f), 0.0f,
                            static_cast<float>(p.contentWidth - 1));
    const float gy = clampf(madd(static_cast<float>(y) + 0.5f, p.gridScaleY, -0.5f), 0.0f,
                            static_cast<float>(p.contentHeight - 1));
    const int x0 = static_cast<int>(floorFast(gx));
    const int y0 = static_cast<int>(floorFast(gy));
    const int x1 = x0 + 1 < p.contentWidth ? x0 + 1 : x0;
    const int y1 = y0 + 1 < p.contentHeight ? y0 + 1 : y0;
    const float fx = gx - static_cast<float>(x0);
    const float fy = gy - static_cast<float>(y0);
    const long long plane = static_cast<long long>(p.tensorWidth) * p.tensorHeight;
    const long long r0 = static_cast<long long>(y0) * p.tensorWidth;
    const long long r1 = static_cast<long long>(y1) * p.tensorWidth;
    float out[5];
    for (int c = 0; c < 5; ++c) {
        const float* base = flowMask + c * plane;
#if defined(__CUDA_ARCH__)
        const float a = __ldg(base + r0 + x0), b = __ldg(base + r0 + x1);
        const float cc = __ldg(base + r1 + x0), d = __ldg(base + r1 + x1);
#else
        const float a = base[r0 + x0], b = base[r0 + x1];
        const float cc = base[r1 + x0], d = base[r1 + x1];
#endif
        const float top = lerp(a, b, fx);
        const float bottom = lerp(cc, d, fx);
        out[c] = lerp(top, bottom, fy);
    }
    return FlowSample{out[0], out[1], out[2], out[3], out[4]};
}

// Drops flows shorter than the still-pixel threshold; in the subtitle band the
// threshold is 2.5 times longer.
HD void applyMotionGuard(FlowSample& s, const WarpParams& p, int y) {
    if (!(p.stillThresholdSq > 0.0f)) {
        return;
    }
    const bool inBand =
        p.hardsubGuard && y > static_cast<int>(static_cast<float>(p.height) * kSubtitleBandStart);
    const float limit = inBand ? p.stillThresholdSq * kSubtitleBandLimitScale : p.stillThresholdSq;
    if (madd(s.f0x, s.f0x, s.f0y * s.f0y) < limit) {
        s.f0x = 0.0f;
        s.f0y = 0.0f;
    }
    if (madd(s.f1x, s.f1x, s.f1y * s.f1y) < limit) {
        s.f1x = 0.0f;
        s.f1y = 0.0f;
    }
}

// Flows of the network run converted to output pixels, guarded; m clamped.
HD FlowSample warpFlows(const float* flowMask, const WarpParams& p, int x, int y) {
    FlowSample s = sampleFlowMask(flowMask, p, x, y);
    s.f0x *= p.flowScaleX;
    s.f0y *= p.flowScaleY;
    s.f1x *= p.flowScaleX;
    s.f1y *= p.flowScaleY;
    applyMotionGuard(s, p, y);
    s.m = clampf(s.m, 0.0f, 1.0f);
    return s;
}

// Flows of an earlier run rescaled to another time, guarded; m becomes the
// time-corrected blend weight.
HD FlowSample scaledWarpFlows(const float* flowMask, const WarpParams& p, int x, int y) {
    FlowSample s = sampleFlowMask(flowMask, p, x, y);
    s.f0x = s.f0x * p.flowScaleX * p.flow0Scale;
    s.f0y = s.f0y * p.flowScaleY * p.flow0Scale;
    s.f1x = s.f1x * p.flowScaleX * p.flow1Scale;
    s.f1y = s.f1y * p.flowScaleY * p.flow1Scale;
    applyMotionGuard(s, p, y);
    const float m = clampf(s.m, 0.0f, 1.0f);
    const float n = (1.0f - p.t) * m;
    const float den = madd(1.0f - m, p.t, n) + 0.000001f;
    s.m = clampf(n / den, 0.0f, 1.0f);
    return s;
}

// Sample positions of the two warped frames for output pixel (x, y).
HD void warpSamplePoints(const FlowSample& s, int x, int y, float& u0, float& v0, float& u1,
                         float& v1) {
    u0 = (s.f0x + static_cast<float>(x)) + 0.5f;
    v0 = (s.f0y + static_cast<float>(y)) + 0.5f;
    u1 = (s.f1x + static_cast<float>(x)) + 0.5f;
    v1 = (s.f1y + static_cast<float>(y)) + 0.5f;
}

HD float blendChannel(float m, float a, float b) {
    return madd(m, a, (1.0f - m) * b);
}

}  // namespace rife
