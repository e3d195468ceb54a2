// The motion model's own layers against the NumPy reference
// (tests/motion/make_network_fixtures.py writes the fixture).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/inference_layers.h"

namespace {

using namespace platform::inference;

// Reads the whole fixture as native floats; a trailing partial float is dropped.
std::vector<float> readFloats(const char* name) {
    std::ifstream in(std::string(PLAYER_FIXTURES) + "/motion/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(InferenceLayers, MatchTheNumPyReference) {
    constexpr int C = 2, H = 5, W = 7, P = H * W;
    const std::vector<float> f = readFloats("inference_layers_reference.bin");
    // The fixture layout is: image (C planes), flow x, flow y, expected warp (C planes), state (5
    // planes), then expected motion outputs for three times, 5 planes each. With C = 2 and P = 35,
    // that is 70 + 35 + 35 + 70 + 175 + 525 = 910 floats.
    ASSERT_EQ(f.size(), std::size_t(C * P + P + P + C * P + 5 * P + 3 * 5 * P));
    const float* img = f.data();
    const float* fx = img + C * P;
    const float* fy = fx + P;
    const float* warped = fy + P;
    const float* state = warped + C * P;
    const float* expected[3] = {state + 5 * P, state + 10 * P, state + 15 * P};

    // Flows reach past every border: the sample position is clamped, never outside.
    std::vector<float> out(C * P);
    warpPlanes(img, C, H, W, fx, fy, out.data());
    for (int i = 0; i < C * P; ++i)
        EXPECT_NEAR(out[i], warped[i], 1e-5f) << "warp element " << i;

    const float times[3] = {0.5f, 0.2f, 0.9f};
    // Each time k is compared against its own 5-plane block, which starts 5P floats after the
    // previous one.
    for (int k = 0; k < 3; ++k) {
        std::vector<float> fm(5 * P);
        motionOutputPlanes(state, H, W, times[k], fm.data());
        for (int i = 0; i < 5 * P; ++i)
            EXPECT_NEAR(fm[i], expected[k][i], 1e-5f) << "t " << times[k] << " element " << i;
    }
}

TEST(InferenceLayers, WarpOfNonFiniteFlowStaysInsideThePicture) {
    constexpr int H = 3, W = 4, P = H * W;
    std::vector<float> img(P);
    for (int i = 0; i < P; ++i)
        img[i] = static_cast<float>(i);
    // Every x flow is NaN and every y flow is +inf, so every output must equal img at row H - 1,
    // column 0, which holds 8.
    std::vector<float> fx(P, std::nanf("")), fy(P, INFINITY), out(P, -1.0f);
    warpPlanes(img.data(), 1, H, W, fx.data(), fy.data(), out.data());
    for (float v : out)
        EXPECT_EQ(v, img[(H - 1) * W]);  // x from NaN clamps to 0, y from +inf to the last row
}

}  // namespace
