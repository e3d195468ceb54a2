#include "motion/rife_cpu_kernels.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "motion/rife_kernel_math.h"
#include "platform/compute.h"

namespace rife {
namespace {

// Every half value decoded once: a table read beats the bit twiddling per tap.
const std::vector<float>& halfTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (uint32_t i = 0; i < 65536; ++i) {
            t[i] = halfToFloat(static_cast<uint16_t>(i));
        }
        return t;
    }();
    return table;
}

inline void writeTexel(const HalfImageTarget& out, int x, int y, float r, float g, float b) {
    uint16_t* texel = out.texels + (static_cast<std::size_t>(y) * out.width + x) * 4;
    texel[0] = floatToHalf(r);
    texel[1] = floatToHalf(g);
    texel[2] = floatToHalf(b);
    texel[3] = floatToHalf(1.0f);
}

[[gnu::always_inline]] inline void sampleWithTable(const float* table, const HalfImageView& image,
                                                   float u, float v, float out[4]) {
    const BilinearTaps t = bilinearTaps(u, v, image.width, image.height);
    const std::size_t w = static_cast<std::size_t>(image.width);
    const uint16_t* a = image.texels + (t.y0 * w + t.x0) * 4;
    const uint16_t* b = image.texels + (t.y0 * w + t.x1) * 4;
    const uint16_t* c = image.texels + (t.y1 * w + t.x0) * 4;
    const uint16_t* d = image.texels + (t.y1 * w + t.x1) * 4;
    for (int k = 0; k < 4; ++k) {
        const float top = lerp(table[a[k]], table[b[k]], t.fx);
        const float bottom = lerp(table[c[k]], table[d[k]], t.fx);
        out[k] = lerp(top, bottom, t.fy);
    }
}

template <typename FlowFn>
void warpRows(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
              const HalfImageView& tex1, const HalfImageTarget& out, FlowFn flowAt) {
    const float* table = halfTable().data();
    pool.run(out.height, 8, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const FlowSample s = flowAt(x, y);
                float u0, v0, u1, v1;
                warpSamplePoints(s, x, y, u0, v0, u1, v1);
                float a[4], b[4];
                sampleWithTable(table, tex0, u0, v0, a);
                sampleWithTable(table, tex1, u1, v1, b);
                writeTexel(out, x, y, blendChannel(s.m, a[0], b[0]), blendChannel(s.m, a[1], b[1]),
                           blendChannel(s.m, a[2], b[2]));
            }
        }
    });
}

}  // namespace

void sampleBilinear(const HalfImageView& image, float u, float v, float out[4]) {
    sampleWithTable(halfTable().data(), image, u, v, out);
}

void cpuDirectCopy(platform::compute::WorkerPool& pool, const HalfImageView& source,
                   const HalfImageTarget& out) {
    // A fetch at the texel centre returns the texel itself, so the colour bits
    // copy through; only NaNs are canonicalised as the half conversion would.
    const uint16_t one = floatToHalf(1.0f);
    const uint16_t nan = floatToHalf(NAN);
    pool.run(out.height, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uint16_t* src = source.texels + static_cast<std::size_t>(y) * source.width * 4;
            uint16_t* dst = out.texels + static_cast<std::size_t>(y) * out.width * 4;
            for (int i = 0; i < out.width * 4; ++i) {
                const uint16_t v = src[i];
                dst[i] = (i & 3) == 3 ? one : ((v & 0x7fffu) > 0x7c00u ? nan : v);
            }
        }
    });
}

void cpuPreprocessAndSceneDiff(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                               const HalfImageView& tex1, float* img0, float* img1, float* timestep,
                               unsigned long long* sceneDiff, float t, int CW, int CH, int TW,
                               int TH) {
    const PreprocessParams p = makePreprocessParams(tex0.width, tex0.height, CW, CH, TW, TH);
    const float* table = halfTable().data();
    const std::size_t plane = static_cast<std::size_t>(TW) * TH;
    const int blocksX = (TW + kBlockSide - 1) / kBlockSide;
    const int blocksY = (TH + kBlockSide - 1) / kBlockSide;
    std::atomic<unsigned long long> total{0};
    *timestep = t;
    pool.run(blocksY, 1, [&](int begin, int end) {
        std::array<float, kBlockThreads> s;
        unsigned long long partial = 0;
        for (int by = begin; by < end; ++by) {
            for (int bx = 0; bx < blocksX; ++bx) {
                for (int ty = 0; ty < kBlockSide; ++ty) {
                    const int y = by * kBlockSide + ty;
                    for (int tx = 0; tx < kBlockSide; ++tx) {
                        const int x = bx * kBlockSide + tx;
                        float diff = 0.0f;
                        if (x < TW && y < TH) {
                            float u, v;
                            preprocessSourcePoint(p, x, y, u, v);
                            float a[4], b[4];
                            sampleWithTable(table, tex0, u, v, a);
                            sampleWithTable(table, tex1, u, v, b);
                            const std::size_t at = static_cast<std::size_t>(y) * TW + x;
                            const float r0 = softKnee(a[0]), g0 = softKnee(a[1]),
                                        b0 = softKnee(a[2]);
                            const float r1 = softKnee(b[0]), g1 = softKnee(b[1]),
                                        b1 = softKnee(b[2]);
                            img0[at] = r0;
                            img0[plane + at] = g0;
                            img0[2 * plane + at] = b0;
                            img1[at] = r1;
                            img1[plane + at] = g1;
                            img1[2 * plane + at] = b1;
                            if (x < CW && y < CH) {
                                diff = std::fabs(luma709(r0, g0, b0) - luma709(r1, g1, b1));
                            }
                        }
                        s[ty * kBlockSide + tx] = diff;
                    }
                }
                // The same tree as the GPU block reduction, so the sums match.
                for (int stride = kBlockThreads / 2; stride > 0; stride >>= 1) {
                    for (int i = 0; i < stride; ++i) {
                        s[i] = s[i + stride] + s[i];
                    }
                }
                partial += sceneDiffFixed(s[0], p.invContentArea);
            }
        }
        total.fetch_add(partial, std::memory_order_relaxed);
    });
    *sceneDiff = total.load();
}

void cpuWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                       const HalfImageView& tex1, const float* flowMask, const HalfImageTarget& out,
                       int CW, int CH, int TW, int TH, float stillPixelThreshold,
                       bool hardsubGuard) {
    const WarpParams p =
        makeWarpParams(out.width, out.height, CW, CH, TW, TH, stillPixelThreshold, hardsubGuard);
    warpRows(pool, tex0, tex1, out, [&](int x, int y) { return warpFlows(flowMask, p, x, y); });
}

void cpuScaledWarpSynthesize(platform::compute::WorkerPool& pool, const HalfImageView& tex0,
                             const HalfImageView& tex1, const float* flowMask,
                             const HalfImageTarget& out, int CW, int CH, int TW, int TH,
                             float flow0Scale, float flow1Scale, float t, float stillPixelThreshold,
                             bool hardsubGuard) {
    WarpParams p =
        makeWarpParams(out.width, out.height, CW, CH, TW, TH, stillPixelThreshold, hardsubGuard);
    p.flow0Scale = flow0Scale;
    p.flow1Scale = flow1Scale;
    p.t = t;
    warpRows(pool, tex0, tex1, out,
             [&](int x, int y) { return scaledWarpFlows(flowMask, p, x, y); });
}

float sceneDiffFromFixed(unsigned long long fixed) {
    return static_cast<float>(static_cast<double>(fixed) * kSceneDiffFixedInverse);
}

}  // namespace rife
