// The two builds of the CPU twin (baseline x86-64 and x86-64-v3) against each other, the
// v3 build's vector rows against its own scalar loops, and the hardware half conversion
// the v3 build uses against the exact software one.

#include <gtest/gtest.h>

#include <immintrin.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "motion/rife_cpu_kernels_variants.h"
#include "platform/compute.h"

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
// Defined before the math header is included inside the x86-64-v3 target region, so the header's
// code in this translation unit, including the floatToHalf that hardwareHalf wraps, is built as
// the v3 variant and not the baseline one.
#define RIFE_CPU_V3 1
#include "motion/rife_kernel_math.h"

namespace {

uint16_t hardwareHalf(float f) {
    return rife::floatToHalf(f);
}

}  // namespace

// The v3 build without its vector rows: what they must reproduce bit for bit.
#define RIFE_CPU_VARIANT v3scalar
#include "motion/rife_cpu_kernels_impl.inc"

#pragma GCC pop_options

namespace {

using namespace rife;

// memcpy reinterprets the 32 bits without breaking aliasing rules, so every pattern the sweep
// builds, including NaN and negative-zero patterns, reaches the converters as a float.
float bitsToFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

TEST(CpuVariants, HardwareHalfConversionRoundsLikeTheSoftwareOne) {
    // Running the v3 build on a processor without those instructions would stop the process with
    // an illegal instruction, so the test is skipped and not failed.
    if (!cpuHasV3())
        GTEST_SKIP() << "this processor has no x86-64-v3";
    std::vector<uint32_t> inputs;
    // Every half boundary: the float midpoint between neighbouring halves and its two
    // neighbours, both signs, so every tie and near-tie is seen.
    for (uint32_t h = 0; h < 0x7c00; ++h) {
        const double lo = halfToFloat(static_cast<uint16_t>(h));
        const double hi = halfToFloat(static_cast<uint16_t>(h + 1));
        // The sum and halving are done in double and are exact; the midpoint of two neighbouring
        // halves needs one bit more than a half's 11, so the cast to float is exact too. Example:
        // h 0x3c00 (1.0) and 0x3c01 give mid 1 + 2^-11, the round-to-even tie.
        const float mid = static_cast<float>((lo + hi) / 2);
        uint32_t bits;
        std::memcpy(&bits, &mid, 4);
        // bits - 1 and bits + 1 are the floats just below and just above the midpoint, so each
        // boundary is tested for rounding down, the tie itself and rounding up; OR-ing in the sign
        // bit gives the negative of each.
        for (uint32_t b : {bits - 1, bits, bits + 1})
            for (uint32_t sign : {0u, 0x80000000u})
                inputs.push_back(b | sign);
    }
    // A 64-bit counter lets the loop end: a uint32_t would wrap past 0xffffffff and the condition
    // would never fail. A step of 7919 gives about 542 thousand patterns across all exponents,
    // NaNs included.
    for (uint64_t b = 0; b <= 0xffffffffull; b += 7919)  // a spread over all floats
        inputs.push_back(static_cast<uint32_t>(b));
    // Special values are added explicitly so they are tested regardless of where the stride lands.
    for (uint32_t b : {0x7f800000u, 0xff800000u, 0x7fc00000u, 0x7f800001u, 0xffc12345u})
        inputs.push_back(b);
    int mismatches = 0;
    for (uint32_t b : inputs) {
        const float f = bitsToFloat(b);
        // The comparison is of the raw 16-bit results, so NaN outputs must match bit for bit too.
        // Every mismatch is counted, but the short-circuit prints only the first five.
        if (hardwareHalf(f) != floatToHalfSoft(f) && ++mismatches <= 5)
            ADD_FAILURE() << std::hex << "float bits " << b << ": " << hardwareHalf(f) << " vs "
                          << floatToHalfSoft(f);
    }
    EXPECT_EQ(mismatches, 0);
}

// Four halves per texel, hence n * 4. The view and the target both point at texels.data(), so the
// Frame must outlive them and its vector must not be resized while they are in use.
struct Frame {
    std::vector<uint16_t> texels;
    explicit Frame(std::size_t n) : texels(n * 4) {}
    HalfImageView view(int w, int h) const { return {texels.data(), w, h}; }
    HalfImageTarget target(int w, int h) { return {texels.data(), w, h}; }
};

// The builds differ only where a fused multiply-add rounds once instead of twice: at
// most one step of the last half bit.
void expectWithinOneUlp(const Frame& a, const Frame& b) {
    // Compares raw half bit patterns as integers over every channel, alpha included, so a
    // difference of one means neighbouring encodings. It reads b at a's indices, so both frames
    // must be the same size.
    int worst = 0;
    for (std::size_t i = 0; i < a.texels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.texels[i]) - int(b.texels[i])));
    EXPECT_LE(worst, 1);
}

TEST(CpuVariants, BothBuildsComputeTheSameFrames) {
    if (!cpuHasV3())
        GTEST_SKIP() << "this processor has no x86-64-v3";
    // The content (48x32) is half the frame (96x64) and the tensor (64x64) is larger than the
    // content, so one run covers downscaled sampling, upscaled output and tensor padding.
    constexpr int W = 96, H = 64, CW = 48, CH = 32, TW = 64, TH = 64;
    std::mt19937 rng(3);
    // Colours up to 1.3 go past 1.0 into the soft-knee region, and flows of up to 20 pixels reach
    // outside the frame.
    std::uniform_real_distribution<float> colour(0.0f, 1.3f), flow(-20.0f, 20.0f);
    Frame a(W * H), b(W * H);
    for (std::size_t i = 0; i < a.texels.size(); ++i) {
        a.texels[i] = floatToHalf(colour(rng));
        b.texels[i] = floatToHalf(colour(rng));
    }
    // Five planes of TW x TH floats; here all five, the mask plane included, are drawn from the
    // flow range, so mask values far outside [0, 1] are clamped.
    std::vector<float> flowMask(5 * TW * TH);
    for (float& v : flowMask)
        v = flow(rng);
    platform::compute::WorkerPool pool(2, "test");

    Frame outBase(W * H), outV3(W * H);
    // The plain warp runs with the motion guard on at a threshold of 0.15. The scaled warp below
    // runs with the guard off, so both paths of the guard are compared.
    baseline::cpuWarpSynthesize(pool, a.view(W, H), b.view(W, H), flowMask.data(),
                                outBase.target(W, H), CW, CH, TW, TH, 0.15f, true);
    v3::cpuWarpSynthesize(pool, a.view(W, H), b.view(W, H), flowMask.data(), outV3.target(W, H), CW,
                          CH, TW, TH, 0.15f, true);
    expectWithinOneUlp(outBase, outV3);

    baseline::cpuScaledWarpSynthesize(pool, a.view(W, H), b.view(W, H), flowMask.data(),
                                      outBase.target(W, H), CW, CH, TW, TH, 1.5f, 0.5f, 0.3f, 0.15f,
                                      false);
    v3::cpuScaledWarpSynthesize(pool, a.view(W, H), b.view(W, H), flowMask.data(),
                                outV3.target(W, H), CW, CH, TW, TH, 1.5f, 0.5f, 0.3f, 0.15f, false);
    expectWithinOneUlp(outBase, outV3);

    // Each preprocessed image is three planes of TW x TH floats.
    std::vector<float> i0(3 * TW * TH), i1(3 * TW * TH), j0(3 * TW * TH), j1(3 * TW * TH);
    float t0 = 0, t1 = 0;
    unsigned long long d0 = 0, d1 = 0;
    baseline::cpuPreprocessAndSceneDiff(pool, a.view(W, H), b.view(W, H), i0.data(), i1.data(), &t0,
                                        &d0, 0.4f, CW, CH, TW, TH);
    v3::cpuPreprocessAndSceneDiff(pool, a.view(W, H), b.view(W, H), j0.data(), j1.data(), &t1, &d1,
                                  0.4f, CW, CH, TW, TH);
    // ASSERT stops at the first element beyond 1e-5 and reports its index instead of flooding the
    // log.
    for (std::size_t i = 0; i < i0.size(); ++i) {
        ASSERT_NEAR(i0[i], j0[i], 1e-5f) << i;
        ASSERT_NEAR(i1[i], j1[i], 1e-5f) << i;
    }
    // The raw fixed-point sums are compared only after conversion, within 1e-5, because the two
    // builds are not held to identical arithmetic.
    EXPECT_NEAR(sceneDiffFromFixed(d0), sceneDiffFromFixed(d1), 1e-5f);

    // A direct copy does no arithmetic, so the two builds must give identical texels here, not
    // just ones within one step.
    baseline::cpuDirectCopy(pool, a.view(W, H), outBase.target(W, H));
    v3::cpuDirectCopy(pool, a.view(W, H), outV3.target(W, H));
    EXPECT_EQ(outBase.texels, outV3.texels);
}

// Cases at the edges of the vector rows: row remainders, clamped and non-finite flows,
// content smaller than the frame, the subtitle band, blend weights out of range, padded
// tensors and colours on both sides of the knee.
struct EdgeCase {
    const char* name;
    int W, H, CW, CH, TW, TH;
    float flowLo, flowHi;  // flows drawn from [flowLo, flowHi], then specials mixed in
    bool specials;         // NaN, +-inf and huge flows and masks in some elements
    // A threshold of 0 turns short-flow dropping off even when guard is true, as the "guard off"
    // case relies on.
    float threshold;
    bool guard;
};

// The vector rows step eight texels, so widths of 5 and 45 leave partial or remainder rows. Equal
// flowLo and flowHi give one constant flow, and TW or TH larger than CW or CH pads the tensor.
const EdgeCase kEdgeCases[] = {
    {"narrower than one step", 5, 7, 5, 7, 5, 7, -3.0f, 3.0f, false, 0.15f, false},
    {"width not a multiple of eight", 45, 19, 45, 19, 45, 19, -6.0f, 6.0f, false, 0.15f, true},
    {"content smaller than the frame", 61, 40, 23, 17, 32, 24, -10.0f, 10.0f, false, 0.15f, true},
    {"flows far outside the frame", 40, 24, 40, 24, 40, 24, -5000.0f, 5000.0f, false, 0.0f, false},
    {"non-finite and huge flows", 37, 30, 29, 22, 32, 24, -4.0f, 4.0f, true, 0.15f, true},
    {"short flows, guard band", 48, 50, 48, 50, 48, 50, -0.5f, 0.5f, false, 0.3f, true},
    {"short flows, guard off", 48, 50, 48, 50, 48, 50, -0.5f, 0.5f, false, 0.0f, true},
    {"one flow everywhere", 45, 20, 45, 20, 45, 20, 2.25f, 2.25f, false, 0.15f, true},
    {"one flow, coarser grid", 50, 30, 25, 15, 25, 15, -1.6f, -1.6f, false, 0.15f, true},
    {"halved frame, padded tensor", 64, 48, 32, 24, 40, 32, -3.0f, 3.0f, false, 0.15f, true},
};

// Built once per case from a fixed seed, so every variant sees the same inputs and failures
// reproduce.
struct EdgeInputs {
    Frame a, b;
    std::vector<float> flowMask;
    EdgeInputs(const EdgeCase& c, unsigned seed)
        : a(static_cast<std::size_t>(c.W) * c.H),
          b(static_cast<std::size_t>(c.W) * c.H),
          flowMask(5 * static_cast<std::size_t>(c.TW) * c.TH) {
        std::mt19937 rng(seed);
        // Colours from -0.2 reach below zero and masks from -0.5 to 1.5 reach both sides of the
        // [0, 1] clamp.
        std::uniform_real_distribution<float> colour(-0.2f, 1.3f), flow(c.flowLo, c.flowHi),
            mask(-0.5f, 1.5f);
        for (std::size_t i = 0; i < a.texels.size(); ++i) {
            a.texels[i] = floatToHalf(colour(rng));
            b.texels[i] = floatToHalf(colour(rng));
        }
        const std::size_t plane = static_cast<std::size_t>(c.TW) * c.TH;
        for (std::size_t i = 0; i < flowMask.size(); ++i)
            flowMask[i] = i < 4 * plane ? flow(rng) : mask(rng);
        if (c.specials) {
            const float kSpecials[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f, 1e9f, -0.0f};
            // Positions are drawn with replacement, so some may be hit twice; n % size cycles
            // through the specials evenly, and a quarter of the elements are overwritten in all.
            std::uniform_int_distribution<std::size_t> at(0, flowMask.size() - 1);
            for (std::size_t n = 0; n < flowMask.size() / 4; ++n)
                flowMask[at(rng)] = kSpecials[n % std::size(kSpecials)];
        }
    }
};

TEST(CpuVariants, VectorRowsMatchTheScalarLoopsAtTheEdges) {
    if (!cpuHasV3())
        GTEST_SKIP() << "this processor has no x86-64-v3";
    platform::compute::WorkerPool pool(2, "test");
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        // The same seed is used for every case; the cases differ through their sizes and ranges.
        const EdgeInputs in(c, 11);
        const HalfImageView a = in.a.view(c.W, c.H), b = in.b.view(c.W, c.H);
        // ref is given a quarter of vec's half count because Frame multiplies by four again: W x H
        // x 4 / 4 = W x H texels, the same as vec.
        Frame vec(static_cast<std::size_t>(c.W) * c.H), ref(vec.texels.size() / 4);
        v3::cpuWarpSynthesize(pool, a, b, in.flowMask.data(), vec.target(c.W, c.H), c.CW, c.CH,
                              c.TW, c.TH, c.threshold, c.guard);
        v3scalar::cpuWarpSynthesize(pool, a, b, in.flowMask.data(), ref.target(c.W, c.H), c.CW,
                                    c.CH, c.TW, c.TH, c.threshold, c.guard);
        EXPECT_EQ(vec.texels, ref.texels) << "warp";
        // t of 0 and 1 make one of the two flow scales zero. Example: t 0.3 gives flow0 0.6 and
        // flow1 1.4.
        for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
            const float flow0 = 2.0f * t, flow1 = 2.0f * (1.0f - t);
            v3::cpuScaledWarpSynthesize(pool, a, b, in.flowMask.data(), vec.target(c.W, c.H), c.CW,
                                        c.CH, c.TW, c.TH, flow0, flow1, t, c.threshold, c.guard);
            v3scalar::cpuScaledWarpSynthesize(pool, a, b, in.flowMask.data(), ref.target(c.W, c.H),
                                              c.CW, c.CH, c.TW, c.TH, flow0, flow1, t, c.threshold,
                                              c.guard);
            EXPECT_EQ(vec.texels, ref.texels) << "scaled warp, t " << t;
        }
        // Every fourth half, from index 3, is alpha and must be 0x3c00, the half encoding of 1.0
        // shown in the kernel math table. It is checked on vec's output from the last scaled warp.
        for (std::size_t i = 3; i < vec.texels.size(); i += 4)
            ASSERT_EQ(vec.texels[i], 0x3c00) << "alpha of texel " << i / 4;

        const std::size_t tensor = 3 * static_cast<std::size_t>(c.TW) * c.TH;
        std::vector<float> i0(tensor), i1(tensor), j0(tensor), j1(tensor);
        float t0 = 0, t1 = 0;
        unsigned long long d0 = 0, d1 = 0;
        v3::cpuPreprocessAndSceneDiff(pool, a, b, i0.data(), i1.data(), &t0, &d0, 0.4f, c.CW, c.CH,
                                      c.TW, c.TH);
        v3scalar::cpuPreprocessAndSceneDiff(pool, a, b, j0.data(), j1.data(), &t1, &d1, 0.4f, c.CW,
                                            c.CH, c.TW, c.TH);
        // memcmp compares bit patterns, so a NaN or a negative zero differing from the scalar loop
        // also fails, which == on floats would miss.
        EXPECT_EQ(0, std::memcmp(i0.data(), j0.data(), tensor * sizeof(float))) << "img0";
        EXPECT_EQ(0, std::memcmp(i1.data(), j1.data(), tensor * sizeof(float))) << "img1";
        // Within the v3 build the fixed-point sums must be identical, unlike the tolerance allowed
        // between builds.
        EXPECT_EQ(d0, d1) << "scene difference";
    }
}

}  // namespace
