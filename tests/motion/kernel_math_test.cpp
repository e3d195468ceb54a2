// Tables for the per-pixel math shared by the CUDA kernels and the CPU twin.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "motion/rife_kernel_math.h"

namespace {

using namespace rife;

// The expected values follow 0.85 + 0.15 x / (x + 0.15), with x the excess over 0.85: x 0.15 gives
// 0.925, and x 0.01 gives 0.859375. Inputs up to 0.85 pass unchanged, and negatives and NaN give
// 0.
TEST(KernelMath, SoftKneeTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in, out;
    } cases[] = {{0.0f, 0.0f},
                 {-0.5f, 0.0f},
                 {nan, 0.0f},
                 {0.5f, 0.5f},
                 {0.85f, 0.85f},
                 {1.0f, 0.925f},
                 {0.86f, 0.85f + 0.15f * 0.01f / 0.16f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(softKnee(c.in), c.out, 1e-6f) << c.in;
    }
    // With x 9.15 the knee gives about 0.9976: close to 1 but below it.
    EXPECT_LT(softKnee(10.0f), 1.0f);
    EXPECT_GT(softKnee(10.0f), 0.99f);
    // At 1e30 float rounding may reach 1.0 exactly, so only a tiny excess is allowed.
    EXPECT_LT(softKnee(1e30f), 1.0f + 1e-6f);
}

// Near 1.0 a half step is 2^-10, so 1 + 2^-11 is a tie. 65519 is below the 65520 midpoint between
// 65504 and the next step, which overflows. Subnormal units are 2^-24, so 2^-25 is half a unit.
TEST(KernelMath, HalfRoundsToNearestEven) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        uint16_t out;
    } cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {-0.0f, 0x8000},
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},      // tie, down to even
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3c02},  // tie, up to even
        {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3c01},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},  // tie at the top rounds to infinity
        {inf, 0x7c00},
        {-inf, 0xfc00},
        {std::ldexp(1.0f, -14), 0x0400},  // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},  // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},  // tie, down to even zero
        {std::ldexp(1.5f, -25), 0x0001},
        {std::ldexp(3.0f, -25), 0x0002},  // 1.5 units: tie, up to even
        {std::ldexp(5.0f, -25), 0x0002},  // 2.5 units: tie, down to even
        {std::ldexp(1.0f, -30), 0x0000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floatToHalf(c.in), c.out) << c.in;
    }
    // NaN need only stay NaN: all exponent bits set and a nonzero mantissa, with any payload.
    EXPECT_EQ(floatToHalf(nan) & 0x7c00, 0x7c00);
    EXPECT_NE(floatToHalf(nan) & 0x03ff, 0);
}

// Every non-NaN pattern, including both zeros, both infinities and all subnormals, must come back
// unchanged; NaN patterns need only decode to NaN, since their payload may change.
TEST(KernelMath, HalfRoundTripsEveryValue) {
    for (uint32_t h = 0; h < 65536; ++h) {
        const bool isNan = (h & 0x7c00) == 0x7c00 && (h & 0x03ff) != 0;
        if (isNan) {
            EXPECT_TRUE(std::isnan(halfToFloat(static_cast<uint16_t>(h))));
            continue;
        }
        ASSERT_EQ(floatToHalf(halfToFloat(static_cast<uint16_t>(h))), h) << h;
    }
}

TEST(KernelMath, MotionGuardDropsShortFlowsAndWidensInSubtitleBand) {
    // H 1080: int(1080 x 0.78) = 842, so the band is rows 843..1079.
    WarpParams p = makeWarpParams(1920, 1080, 1920, 1080, 1920, 1088, 0.15f, true);
    struct Case {
        int y;
        bool guard;
        float threshold;
        bool dropped;
    } cases[] = {
        {842, true, 0.15f, false},  {843, true, 0.15f, true}, {1079, true, 0.15f, true},
        {843, false, 0.15f, false}, {843, true, 0.0f, false}, {843, true, -1.0f, false},
    };
    for (const auto& c : cases) {
        p = makeWarpParams(1920, 1080, 1920, 1080, 1920, 1088, c.threshold, c.guard);
        // Both flows have length 0.3. Outside the band they would pass a 0.15 threshold, so being
        // dropped at row 843 shows the band widens the threshold; a threshold of 0 or below, or
        // the guard off, drops nothing.
        FlowSample s{0.3f, 0.0f, 0.0f, 0.3f, 0.5f};
        applyMotionGuard(s, p, c.y);
        EXPECT_EQ(s.f0x == 0.0f && s.f1y == 0.0f, c.dropped) << c.y;
    }
    // Outside the band a flow shorter than the threshold is dropped.
    p = makeWarpParams(1920, 1080, 1920, 1080, 1920, 1088, 0.15f, true);
    // Each flow is judged alone: the first has length sqrt(0.02), about 0.141, below 0.15 and is
    // dropped, while the second (0.2) is kept.
    FlowSample s{0.1f, 0.1f, 0.2f, 0.0f, 0.5f};
    applyMotionGuard(s, p, 10);
    EXPECT_EQ(s.f0x, 0.0f);
    EXPECT_EQ(s.f1x, 0.2f);
}

TEST(KernelMath, NaNThresholdNeverGuards) {
    const WarpParams p = makeWarpParams(64, 64, 64, 64, 64, 64, std::nanf(""), true);
    // A NaN threshold gives a squared threshold of 0, the same as threshold 0, which drops
    // nothing.
    EXPECT_EQ(p.stillThresholdSq, 0.0f);
}

TEST(KernelMath, MaskClampAndScaledWeight) {
    std::vector<float> planes(5 * 64 * 64, 0.0f);
    const WarpParams p = makeWarpParams(64, 64, 64, 64, 64, 64, 0.0f, false);
    for (float m : {1.7f, -0.3f, 0.4f}) {
        std::fill(planes.begin() + 4 * 64 * 64, planes.end(), m);
        // Sampled at (5, 5) with a uniform mask plane, the mask comes back clamped to [0, 1]: 1.7
        // gives 1 and -0.3 gives 0.
        EXPECT_FLOAT_EQ(warpFlows(planes.data(), p, 5, 5).m, clampf(m, 0.0f, 1.0f));
    }
    WarpParams q = p;
    q.t = 0.3f;
    std::fill(planes.begin() + 4 * 64 * 64, planes.end(), 1.0f);
    // With mask 1 and t 0.3 the weight is 0.7 over 0.7 plus 1e-6, just under one; mask 0 gives
    // exactly zero, and t 0.99 with mask 0.5 gives a weight below 0.02.
    EXPECT_NEAR(scaledWarpFlows(planes.data(), q, 1, 1).m, 0.7f / (0.7f + 1e-6f), 1e-7f);
    std::fill(planes.begin() + 4 * 64 * 64, planes.end(), 0.0f);
    EXPECT_EQ(scaledWarpFlows(planes.data(), q, 1, 1).m, 0.0f);
    q.t = 0.99f;
    std::fill(planes.begin() + 4 * 64 * 64, planes.end(), 0.5f);
    EXPECT_LT(scaledWarpFlows(planes.data(), q, 1, 1).m, 0.02f);
}

TEST(KernelMath, GridPointOfHalvedContent) {
    // W = 2 CW: output pixel x samples the grid at x / 2 - 0.25.
    const int CW = 64, CH = 64;
    std::vector<float> planes(5 * CW * CH);
    for (int y = 0; y < CH; ++y) {
        for (int x = 0; x < CW; ++x) {
            // Plane 0 holds the column index, so the sampled f0x shows which x the sampling
            // reached: x 1 gives 0.25 and x 100 gives 49.75.
            planes[y * CW + x] = static_cast<float>(x);  // plane 0 = column index
        }
    }
    const WarpParams p = makeWarpParams(2 * CW, 2 * CH, CW, CH, CW, CH, 0.0f, false);
    for (int x : {1, 2, 7, 40, 100}) {
        EXPECT_NEAR(sampleFlowMask(planes.data(), p, x, 3).f0x, x / 2.0f - 0.25f, 1e-5f) << x;
    }
    // x 0 would sample at -0.25, which is clamped to the first column.
    EXPECT_EQ(sampleFlowMask(planes.data(), p, 0, 3).f0x, 0.0f);  // clamped at the edge
    EXPECT_FLOAT_EQ(p.flowScaleX, 2.0f);
    const WarpParams same = makeWarpParams(CW, CH, CW, CH, CW, CH, 0.0f, false);
    EXPECT_FLOAT_EQ(sampleFlowMask(planes.data(), same, 9, 3).f0x, 9.0f);
}

TEST(KernelMath, PaddingRepeatsLastContentTexel) {
    const PreprocessParams p = makePreprocessParams(100, 70, 100, 70, 128, 128);
    float u, v;
    // A point in the padding, past the 100x70 content of a 128x128 tensor, maps to the centre of
    // the last content texel.
    preprocessSourcePoint(p, 120, 90, u, v);
    EXPECT_FLOAT_EQ(u, 99.5f);
    EXPECT_FLOAT_EQ(v, 69.5f);
    const PreprocessParams half = makePreprocessParams(3840, 2160, 1920, 1080, 1920, 1088);
    preprocessSourcePoint(half, 10, 10, u, v);
    // With content at half the source size, tensor x 10 maps to (10 + 0.5) x 2 = 21.
    EXPECT_FLOAT_EQ(u, 21.0f);  // the corner shared by texels 20 and 21
}

}  // namespace
