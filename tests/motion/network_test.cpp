// The real motion model (made by scripts/fetch-model from the public weights) through the
// inference layer, against the NumPy reference of the same network, and its prediction
// of a moving pattern against frame blending.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/inference.h"

namespace {

using namespace platform::inference;

// Planar float tensors: channel c of pixel i is at c·kP + i, with kP = 6144.
constexpr int kW = 96, kH = 64, kP = kW * kH;

// Returns an empty vector for a missing file, which SetUp reports as a failed assertion.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The same float32 pattern the fixture script makes, moved by (dx, dy).
std::vector<float> pattern(float dx, float dy) {
    // Smooth sine patterns keep channels 0 and 1 in [0.1, 0.9] and channel 2 in [0.2, 0.8]. The
    // pixel at x of pattern(6, 2) shows what pattern(0, 0) shows at x + 6.
    std::vector<float> out(3 * kP);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const float u = static_cast<float>(x) + dx, v = static_cast<float>(y) + dy;
            const int i = y * kW + x;
            out[i] = 0.5f + 0.4f * std::sin(u / 5.0f + v / 7.0f);
            out[kP + i] = 0.5f + 0.4f * std::cos(u / 3.0f - v / 9.0f);
            out[2 * kP + i] = 0.5f + 0.3f * std::sin((u + v) / 4.0f);
        }
    }
    return out;
}

// Backward warp and blend as the engine's kernels do.
std::vector<float> synthesize(const std::vector<float>& a, const std::vector<float>& b,
                              const std::vector<float>& fm) {
    // Bilinear sampling with coordinates clamped to the image, so flows that point outside read
    // the border pixels.
    auto sample = [](const std::vector<float>& img, int c, float sx, float sy) {
        sx = std::fmin(std::fmax(sx, 0.0f), kW - 1.0f);
        sy = std::fmin(std::fmax(sy, 0.0f), kH - 1.0f);
        const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
        const int x1 = std::min(x0 + 1, kW - 1), y1 = std::min(y0 + 1, kH - 1);
        const float ax = sx - x0, ay = sy - y0;
        const float* p = img.data() + c * kP;
        const float top = p[y0 * kW + x0] * (1 - ax) + p[y0 * kW + x1] * ax;
        const float bottom = p[y1 * kW + x0] * (1 - ax) + p[y1 * kW + x1] * ax;
        return top * (1 - ay) + bottom * ay;
    };
    std::vector<float> out(3 * kP);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int i = y * kW + x;
            // Plane 4 of fm is the mask, clamped to [0, 1], weighting the warp of a. Planes 0 and
            // 1 are the flow into a, and planes 2 and 3 the flow into b.
            const float m = std::fmin(std::fmax(fm[4 * kP + i], 0.0f), 1.0f);
            for (int c = 0; c < 3; ++c) {
                const float wa = sample(a, c, x + fm[i], y + fm[kP + i]);
                const float wb = sample(b, c, x + fm[2 * kP + i], y + fm[3 * kP + i]);
                out[c * kP + i] = m * wa + (1 - m) * wb;
            }
        }
    }
    return out;
}

// PSNR over the inner part, away from the borders the motion uncovers.
double psnr(const std::vector<float>& a, const std::vector<float>& b) {
    // The peak is 1.0 and n counts 3 × 48 × 80 = 11520 samples. Identical inputs give sum 0 and an
    // infinite result.
    double sum = 0;
    int n = 0;
    for (int c = 0; c < 3; ++c)
        for (int y = 8; y < kH - 8; ++y)
            for (int x = 8; x < kW - 8; ++x, ++n) {
                const double d = a[c * kP + y * kW + x] - b[c * kP + y * kW + x];
                sum += d * d;
            }
    return 10.0 * std::log10(1.0 / (sum / n));
}

class RealModel : public ::testing::Test {
protected:
    // The plan is built for exactly 96 x 64, so every run in these tests uses that size.
    void SetUp() override {
        const auto model = readBytes(PLAYER_MOTION_MODEL);
        ASSERT_FALSE(model.empty())
            << PLAYER_MOTION_MODEL << " is missing: run scripts/fetch-model";
        std::vector<uint8_t> plan;
        std::string error;
        ASSERT_EQ(buildPlan(model, kW, kH, plan, error), BuildResult::Ok) << error;
        net = Network::load(plan, model);
        ASSERT_TRUE(net);
    }
    std::unique_ptr<Network> net;
};

TEST_F(RealModel, MatchesTheNumPyReference) {
    std::ifstream in(std::string(PLAYER_FIXTURES) + "/motion/real_model_flow_mask.bin",
                     std::ios::binary);
    std::vector<float> expected(5 * kP);
    // The fixture holds five planes of raw float32, read as-is in host byte order.
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(expected.data()), expected.size() * 4));
    const auto a = pattern(0, 0), b = pattern(6, 2);
    std::vector<float> fm(5 * kP);
    ASSERT_TRUE(net->run(a.data(), b.data(), 0.5f, fm.data()));
    double worstFlow = 0, worstMask = 0;
    for (int i = 0; i < 4 * kP; ++i)
        worstFlow = std::max(worstFlow, static_cast<double>(std::fabs(fm[i] - expected[i])));
    for (int i = 4 * kP; i < 5 * kP; ++i)
        worstMask = std::max(worstMask, static_cast<double>(std::fabs(fm[i] - expected[i])));
    EXPECT_LT(worstFlow, 2e-3) << "pixels";
    EXPECT_LT(worstMask, 1e-3);
}

TEST_F(RealModel, PredictsTheMovedPatternFarBetterThanBlending) {
    const auto a = pattern(0, 0), b = pattern(6, 2);
    struct Case {
        float t;
        float dx, dy;  // where the true frame at t stands
    };
    // The truth at t is the pattern moved by t·(6, 2): t 0.5 gives (3, 1) and t 0.25 gives (1.5,
    // 0.5).
    for (const Case c : {Case{0.5f, 3, 1}, Case{0.25f, 1.5f, 0.5f}, Case{0.75f, 4.5f, 1.5f}}) {
        std::vector<float> fm(5 * kP);
        ASSERT_TRUE(net->run(a.data(), b.data(), c.t, fm.data()));
        const auto truth = pattern(c.dx, c.dy);
        std::vector<float> blend(3 * kP);
        for (int i = 0; i < 3 * kP; ++i)
            blend[i] = (1 - c.t) * a[i] + c.t * b[i];
        const double net = psnr(synthesize(a, b, fm), truth), mix = psnr(blend, truth);
        EXPECT_GT(net, 30.0) << "t " << c.t;
        EXPECT_GT(net, mix + 10.0) << "t " << c.t << ", blending " << mix;
    }
}

}  // namespace
