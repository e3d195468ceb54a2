// The CPU twin of the kernels against a float64 reference and its own rules.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "motion/rife_cpu_kernels.h"
#include "motion/rife_kernel_math.h"
#include "platform/compute.h"

namespace {

using namespace rife;

// Test frame with four half-float channels per texel, stored row after row. set() always writes
// alpha 1, and at() returns one channel converted to double.
struct Image {
    int width = 0, height = 0;
    std::vector<uint16_t> texels;
    Image(int w, int h) : width(w), height(h), texels(static_cast<size_t>(w) * h * 4, 0) {}
    void set(int x, int y, float r, float g, float b) {
        uint16_t* t = &texels[(static_cast<size_t>(y) * width + x) * 4];
        t[0] = floatToHalf(r);
        t[1] = floatToHalf(g);
        t[2] = floatToHalf(b);
        t[3] = floatToHalf(1.0f);
    }
    double at(int x, int y, int c) const {
        return halfToFloat(texels[(static_cast<size_t>(y) * width + x) * 4 + c]);
    }
    HalfImageView view() const { return {texels.data(), width, height}; }
    HalfImageTarget target() { return {texels.data(), width, height}; }
};

// Values are uniform in [0, hi), and a fixed seed gives the same frame every run, so a failure
// repeats.
Image randomImage(int w, int h, unsigned seed, float hi = 1.2f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, hi);
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.set(x, y, d(rng), d(rng), d(rng));
        }
    }
    return img;
}

Image constantImage(int w, int h, float v) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.set(x, y, v, v, v);
        }
    }
    return img;
}

// float64 bilinear fetch with clamp addressing.
double refSample(const Image& img, double u, double v, int c) {
    // Texel centres sit at half-integer coordinates, so u = 0.5 reads texel 0 exactly and u = 1.0
    // mixes texels 0 and 1 half and half; indices past an edge clamp to it.
    const double bu = u - 0.5, bv = v - 0.5;
    const double iu = std::floor(bu), iv = std::floor(bv);
    const double fx = bu - iu, fy = bv - iv;
    auto cl = [](double i, int n) { return static_cast<int>(std::min(std::max(i, 0.0), n - 1.0)); };
    const int x0 = cl(iu, img.width), x1 = cl(iu + 1, img.width);
    const int y0 = cl(iv, img.height), y1 = cl(iv + 1, img.height);
    const double top = img.at(x0, y0, c) + fx * (img.at(x1, y0, c) - img.at(x0, y0, c));
    const double bot = img.at(x0, y1, c) + fx * (img.at(x1, y1, c) - img.at(x0, y1, c));
    return top + fy * (bot - top);
}

// Identity up to 0.85, then a soft curve toward 1: c = 1.0 gives d = 0.15 and 0.85 + 0.15 * 0.15 /
// 0.30 = 0.925. Zero, negatives and NaN give 0, since !(c > 0) is true for NaN.
double refKnee(double c) {
    if (!(c > 0))
        return 0;
    if (c <= 0.85)
        return c;
    const double d = c - 0.85;
    return 0.85 + 0.15 * d / (d + 0.15);
}

TEST(CpuTwin, WarpMatchesFloat64Reference) {
    platform::compute::WorkerPool pool(4);
    // Flow and mask live on a 48x40 grid inside 64x64 padded planes, which are read for a 96x80
    // output.
    const int W = 96, H = 80, CW = 48, CH = 40, TW = 64, TH = 64;  // halved content
    const Image a = randomImage(W, H, 1), b = randomImage(W, H, 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> flow(-6.0f, 6.0f), mask(-0.2f, 1.2f);
    const size_t P = static_cast<size_t>(TW) * TH;
    // Five planar planes of P floats each: planes 0 and 1 offset into a, planes 2 and 3 offset
    // into b, and plane 4 is the blend mask. The mask range -0.2 to 1.2 exercises its clamp to [0,
    // 1].
    std::vector<float> fm(5 * P, 0.0f);
    for (int c = 0; c < 5; ++c) {
        for (size_t i = 0; i < P; ++i) {
            fm[c * P + i] = c == 4 ? mask(rng) : flow(rng);
        }
    }
    for (bool scaled : {false, true}) {
        Image out(W, H);
        const float k0 = 0.8f, k1 = 1.3f, t = 0.4f;
        if (scaled) {
            cpuScaledWarpSynthesize(pool, a.view(), b.view(), fm.data(), out.target(), CW, CH, TW,
                                    TH, k0, k1, t, 0.0f, false);
        } else {
            cpuWarpSynthesize(pool, a.view(), b.view(), fm.data(), out.target(), CW, CH, TW, TH,
                              0.0f, false);
        }
        double worst = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Output texel centres map onto the grid and are clamped: for x = 0, 0.5 * 48 / 96
                // - 0.5 = -0.25 clamps to 0.
                const double gx = std::clamp((x + 0.5) * CW / W - 0.5, 0.0, CW - 1.0);
                const double gy = std::clamp((y + 0.5) * CH / H - 0.5, 0.0, CH - 1.0);
                const int x0 = static_cast<int>(gx), y0 = static_cast<int>(gy);
                const int x1 = std::min(x0 + 1, CW - 1), y1 = std::min(y0 + 1, CH - 1);
                double v[5];
                for (int c = 0; c < 5; ++c) {
                    auto p = [&](int xx, int yy) { return double(fm[c * P + yy * TW + xx]); };
                    const double top = p(x0, y0) + (gx - x0) * (p(x1, y0) - p(x0, y0));
                    const double bot = p(x0, y1) + (gx - x0) * (p(x1, y1) - p(x0, y1));
                    v[c] = top + (gy - y0) * (bot - top);
                }
                const double s0 = scaled ? k0 : 1.0, s1 = scaled ? k1 : 1.0;
                // Offsets are in grid texels, so they grow by W / CW = 2 and H / CH = 2; the
                // scaled variant also multiplies them by k0 and k1.
                const double f0x = v[0] * W / CW * s0, f0y = v[1] * H / CH * s0;
                const double f1x = v[2] * W / CW * s1, f1y = v[3] * H / CH * s1;
                double m = std::clamp(v[4], 0.0, 1.0);
                if (scaled) {
                    // The scaled variant reweights the mask by t. With m = 0.5 and t = 0.4, n =
                    // 0.3 and m becomes 0.3 / (0.5 * 0.4 + 0.3) = 0.6. The 1e-6 keeps the division
                    // finite when both terms are zero.
                    const double n = (1 - t) * m;
                    m = std::clamp(n / ((1 - m) * t + n + 1e-6), 0.0, 1.0);
                }
                for (int c = 0; c < 3; ++c) {
                    const double A = refSample(a, x + f0x + 0.5, y + f0y + 0.5, c);
                    const double B = refSample(b, x + f1x + 0.5, y + f1y + 0.5, c);
                    const double expect = m * A + (1 - m) * B;
                    worst = std::max(worst, std::abs(out.at(x, y, c) - expect));
                }
                // Alpha is compared exactly, so the kernel must write 1.0 rather than a blended
                // value.
                ASSERT_EQ(out.at(x, y, 3), 1.0);
            }
        }
        // Half precision near 1.2 is 2^-10; the rest is float rounding.
        EXPECT_LT(worst, 2e-3) << (scaled ? "scaled" : "plain");
    }
}

TEST(CpuTwin, PreprocessMatchesFloat64Reference) {
    platform::compute::WorkerPool pool(3);
    const int W = 100, H = 70, TW = 128, TH = 128;
    const Image a = randomImage(W, H, 7, 1.5f), b = randomImage(W, H, 8, 1.5f);
    // Planar float output: three channels, each over the full 128x128 tensor.
    std::vector<float> img0(3 * TW * TH), img1(3 * TW * TH);
    float timestep = 0;
    unsigned long long fixed = 0;
    cpuPreprocessAndSceneDiff(pool, a.view(), b.view(), img0.data(), img1.data(), &timestep, &fixed,
                              0.25f, W, H, TW, TH);
    EXPECT_EQ(timestep, 0.25f);
    double sum = 0;
    for (int y = 0; y < TH; ++y) {
        for (int x = 0; x < TW; ++x) {
            // Beyond the 100x70 source, the tensor repeats the last column and row, and every
            // channel passes through the knee.
            const int sx = std::min(x, W - 1), sy = std::min(y, H - 1);
            double l0 = 0, l1 = 0;
            // Luma uses the Rec. 709 weights. Only texels inside the source add to the difference,
            // which is then averaged over W * H.
            const double wts[3] = {0.2126, 0.7152, 0.0722};
            for (int c = 0; c < 3; ++c) {
                const double k0 = refKnee(a.at(sx, sy, c)), k1 = refKnee(b.at(sx, sy, c));
                ASSERT_NEAR(img0[c * TW * TH + y * TW + x], k0, 1e-6);
                ASSERT_NEAR(img1[c * TW * TH + y * TW + x], k1, 1e-6);
                l0 += wts[c] * k0;
                l1 += wts[c] * k1;
            }
            if (x < W && y < H) {
                sum += std::abs(l0 - l1);
            }
        }
    }
    // The difference comes back as a fixed-point integer and is compared after conversion.
    EXPECT_NEAR(sceneDiffFromFixed(fixed), sum / (W * H), 1e-5);
}

TEST(CpuTwin, SceneDifferenceRules) {
    platform::compute::WorkerPool pool(4);
    const int W = 100, H = 70, TW = 128, TH = 128;
    std::vector<float> img0(3 * TW * TH), img1(3 * TW * TH);
    float ts;
    // fixed starts at 1, so an exact 0 proves the call wrote it.
    unsigned long long fixed = 1;
    const Image r = randomImage(W, H, 11);
    cpuPreprocessAndSceneDiff(pool, r.view(), r.view(), img0.data(), img1.data(), &ts, &fixed, 0.5f,
                              W, H, TW, TH);
    EXPECT_EQ(fixed, 0u);  // identical frames: exactly 0

    // Padding is excluded: a uniform difference of 0.5 stays 0.5, not more.
    const Image black = constantImage(W, H, 0.0f), grey = constantImage(W, H, 0.5f);
    cpuPreprocessAndSceneDiff(pool, black.view(), grey.view(), img0.data(), img1.data(), &ts,
                              &fixed, 0.5f, W, H, TW, TH);
    // Adding the padded texels, which also differ by 0.5, while dividing by 100 * 70 would give
    // about 0.5 * 16384 / 7000, roughly 1.17.
    EXPECT_NEAR(sceneDiffFromFixed(fixed), 0.5f, 1e-5f);

    // The same bits whatever the number of threads.
    const Image other = randomImage(W, H, 12);
    unsigned long long first = 0, second = 0;
    platform::compute::WorkerPool single(1);
    cpuPreprocessAndSceneDiff(pool, r.view(), other.view(), img0.data(), img1.data(), &ts, &first,
                              0.5f, W, H, TW, TH);
    cpuPreprocessAndSceneDiff(single, r.view(), other.view(), img0.data(), img1.data(), &ts,
                              &second, 0.5f, W, H, TW, TH);
    // The integer result allows an exact comparison, and it must be positive, so the two frames
    // really differ.
    EXPECT_EQ(first, second);
    EXPECT_GT(first, 0u);
}

// A 256x128 source with content and tensor both 128x64 gives each output texel a 2x2 block of two
// 0.6 and two 0.2 values. The expected mean uses their half-rounded values, and both lie below
// 0.85, so the knee leaves them unchanged.
TEST(CpuTwin, HalvedFrameAveragesTwoByTwo) {
    platform::compute::WorkerPool pool(2);
    const int W = 256, H = 128, CW = 128, CH = 64;
    Image checker(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float v = ((x + y) & 1) ? 0.6f : 0.2f;
            checker.set(x, y, v, v, v);
        }
    }
    std::vector<float> img0(3 * CW * CH), img1(3 * CW * CH);
    float ts;
    unsigned long long fixed;
    cpuPreprocessAndSceneDiff(pool, checker.view(), checker.view(), img0.data(), img1.data(), &ts,
                              &fixed, 0.5f, CW, CH, CW, CH);
    const double expect = (halfToFloat(floatToHalf(0.6f)) + halfToFloat(floatToHalf(0.2f))) / 2;
    for (float v : img0) {
        ASSERT_NEAR(v, expect, 1e-6);
    }
}

// Source colours reach 3.0 and alpha is 0.25. The copy must keep the colour bits exactly, with no
// knee or clamp, and still write alpha 1.
TEST(CpuTwin, DirectCopyKeepsColourAndSetsAlpha) {
    platform::compute::WorkerPool pool(2);
    Image src = randomImage(33, 17, 5, 3.0f);
    for (size_t i = 3; i < src.texels.size(); i += 4) {
        src.texels[i] = floatToHalf(0.25f);
    }
    Image out(33, 17);
    cpuDirectCopy(pool, src.view(), out.target());
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 33; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(out.at(x, y, c), src.at(x, y, c));
            }
            ASSERT_EQ(out.at(x, y, 3), 1.0);
        }
    }
}

}  // namespace
