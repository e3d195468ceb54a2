// The inference layer with stand-in models: build checks, plan format, runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/inference.h"
#include "standin_model.h"

namespace {

using namespace platform::inference;

std::vector<uint8_t> bytesOf(const standin::ModelDesc& desc) {
    const std::string s = standin::makeModel(desc);
    return {s.begin(), s.end()};
}

TEST(Inference, BuildsAPlanThatRuns) {
    standin::ModelDesc desc;
    desc.flow0X = 1.5f;
    desc.flow1Y = -2.0f;
    const auto model = bytesOf(desc);
    std::vector<uint8_t> plan;
    std::string error;
    ASSERT_EQ(buildPlan(model, 128, 64, plan, error), BuildResult::Ok) << error;
    const auto info = inspectPlan(plan);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 128);
    EXPECT_EQ(info->height, 64);
    EXPECT_EQ(info->digest, *modelDigest(model));
    EXPECT_EQ(info->modelBytes, model.size());
    // The plan points at its model; it never carries the model's bytes.
    EXPECT_EQ(std::search(plan.begin(), plan.end(), model.begin(), model.begin() + 32), plan.end());

    auto net = Network::load(plan, model);
    ASSERT_TRUE(net);
    const std::size_t P = 128 * 64;
    std::vector<float> img(3 * P, 0.3f), out(5 * P, -9.0f);
    ASSERT_TRUE(net->run(img.data(), img.data(), 0.25f, out.data()));
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[P + 17], 0.0f);
    EXPECT_FLOAT_EQ(out[3 * P + 100], -2.0f);
    EXPECT_FLOAT_EQ(out[4 * P + P - 1], 0.75f);  // mask 1 - t
}

TEST(Inference, RejectsModelsWithoutTheInterface) {
    standin::ModelDesc fourPlanes;
    fourPlanes.outputPlanes = 4;
    standin::ModelDesc renamed;
    renamed.outputName = "flow";
    std::vector<uint8_t> plan;
    std::string error;
    for (const auto* desc : {&fourPlanes, &renamed}) {
        EXPECT_EQ(buildPlan(bytesOf(*desc), 128, 64, plan, error), BuildResult::InterfaceMismatch);
        EXPECT_TRUE(plan.empty());
        EXPECT_FALSE(error.empty());
    }
    const std::vector<uint8_t> garbage(300, 0x42);
    EXPECT_EQ(buildPlan(garbage, 64, 64, plan, error), BuildResult::ParseFailed);
    EXPECT_EQ(buildPlan(bytesOf({}), 0, 64, plan, error), BuildResult::Failed);
}

TEST(Inference, CancelStopsTheBuild) {
    std::atomic<bool> cancel{true};
    std::vector<uint8_t> plan;
    std::string error;
    EXPECT_EQ(buildPlan(bytesOf({}), 64, 64, plan, error, &cancel), BuildResult::Cancelled);
    EXPECT_TRUE(plan.empty());
}

TEST(Inference, DamagedPlansAndOtherModelsAreRefused) {
    const auto model = bytesOf({});
    std::vector<uint8_t> plan;
    std::string error;
    ASSERT_EQ(buildPlan(model, 64, 64, plan, error), BuildResult::Ok);
    auto flip = [&](std::size_t at) {
        auto bad = plan;
        bad[at] ^= 0x10;
        return bad;
    };
    EXPECT_FALSE(inspectPlan(flip(0)));  // magic
    EXPECT_FALSE(inspectPlan(flip(4)));  // version
    EXPECT_FALSE(inspectPlan(std::span(plan).first(plan.size() - 1)));
    EXPECT_FALSE(Network::load(flip(20), model));  // digest
    EXPECT_FALSE(Network::load(flip(48), model));  // model size
    standin::ModelDesc otherDesc;
    otherDesc.flow0X = 1.0f;
    EXPECT_FALSE(Network::load(plan, bytesOf(otherDesc)));
    EXPECT_TRUE(Network::load(plan, model));
}

}  // namespace
