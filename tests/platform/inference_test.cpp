// The inference layer with stand-in models: build checks, plan format, runs.

#include <gtest/gtest.h>

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/inference.h"
#include "platform/onnx_model_check.h"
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
    // The plan records the model's digest and byte size, which Network::load later compares
    // against the model it is given.
    EXPECT_EQ(info->digest, *modelDigest(model));
    EXPECT_EQ(info->modelBytes, model.size());
    // The plan points at its model; it never carries the model's bytes.
    EXPECT_EQ(std::search(plan.begin(), plan.end(), model.begin(), model.begin() + 32), plan.end());

    auto net = Network::load(plan, model);
    ASSERT_TRUE(net);
    const std::size_t P = 128 * 64;
    // The output is five planes of P floats: plane 0 holds flow0X (1.5), plane 1 holds 0, plane 3
    // holds flow1Y (-2.0), and plane 4, the mask, is 1 - t, so t = 0.25 gives 0.75. Prefilling
    // with -9 shows each checked value was written.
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
    // Four output planes, or an output named other than expected, both give InterfaceMismatch,
    // leave plan empty and set error.
    for (const auto* desc : {&fourPlanes, &renamed}) {
        EXPECT_EQ(buildPlan(bytesOf(*desc), 128, 64, plan, error), BuildResult::InterfaceMismatch);
        EXPECT_TRUE(plan.empty());
        EXPECT_FALSE(error.empty());
    }
    // 300 bytes of 0x42 do not parse as a model, while a width of 0 on a valid model gives Failed
    // rather than a model error.
    const std::vector<uint8_t> garbage(300, 0x42);
    EXPECT_EQ(buildPlan(garbage, 64, 64, plan, error), BuildResult::ParseFailed);
    EXPECT_EQ(buildPlan(bytesOf({}), 0, 64, plan, error), BuildResult::Failed);
}

TEST(Inference, CancelStopsTheBuild) {
    // cancel is already true before the call, so the build stops and leaves no plan.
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
    // flip toggles one bit in a copy, so each case damages a single byte.
    auto flip = [&](std::size_t at) {
        auto bad = plan;
        bad[at] ^= 0x10;
        return bad;
    };
    EXPECT_FALSE(inspectPlan(flip(0)));  // magic
    EXPECT_FALSE(inspectPlan(flip(4)));  // version
    EXPECT_FALSE(inspectPlan(std::span(plan).first(plan.size() - 1)));
    // The digest and the recorded model size are checked through Network::load, which compares
    // them against the model it is given.
    EXPECT_FALSE(Network::load(flip(20), model));  // digest
    EXPECT_FALSE(Network::load(flip(48), model));  // model size
    standin::ModelDesc otherDesc;
    otherDesc.flow0X = 1.0f;
    // A model that differs only in flow0X has a different digest, so the same plan refuses it; the
    // last line shows the plan itself was still good.
    EXPECT_FALSE(Network::load(plan, bytesOf(otherDesc)));
    EXPECT_TRUE(Network::load(plan, model));
}

std::vector<uint8_t> fixtureBytes(const char* name) {
    std::ifstream in(std::string(PLAYER_FIXTURES) + "/motion/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Serialises a ModelProto back to bytes for checkModel and buildPlan.
std::vector<uint8_t> serialised(const onnx::ModelProto& model) {
    const std::string s = model.SerializeAsString();
    return {s.begin(), s.end()};
}

// Each of these reached the importer's trust once; the checker stops them and
// the build reports a parse failure instead of crashing.
TEST(ModelChecker, RefusesWhatTheImporterWouldTrust) {
    onnx::ModelProto good;
    ASSERT_TRUE(good.ParseFromString(standin::makeModel({})));
    std::string error;
    ASSERT_EQ(checkModel(serialised(good), error), ModelCheck::Ok) << error;

    struct Case {
        const char* name;
        void (*damage)(onnx::ModelProto&);
        ModelCheck expected;
    };
    // Each case copies the good model and damages one thing. Differences in the inputs' names,
    // shape or element type give InterfaceMismatch; broken tensors, external data, dangling node
    // inputs, misordered nodes and the duplicated input give Malformed.
    const Case cases[] = {
        {"initializer shorter than its dims",
         [](onnx::ModelProto& m) { m.mutable_graph()->mutable_initializer(0)->add_dims(7); },
         ModelCheck::Malformed},
        {"raw data of the wrong length",
         [](onnx::ModelProto& m) {
             auto* t = m.mutable_graph()->mutable_initializer(0);
             t->clear_float_data();
             // Three bytes cannot hold a whole number of floats.
             t->set_raw_data(std::string(3, '\0'));
         },
         ModelCheck::Malformed},
        {"data kept outside the file",
         [](onnx::ModelProto& m) {
             auto* t = m.mutable_graph()->mutable_initializer(0);
             t->clear_float_data();
             // The tensor's data is moved to a file named outside the model bytes, and the checker
             // refuses it.
             t->set_data_location(onnx::TensorProto::EXTERNAL);
             auto* entry = t->add_external_data();
             entry->set_key("location");
             entry->set_value("/etc/passwd");
         },
         ModelCheck::Malformed},
        {"node input naming no tensor",
         [](onnx::ModelProto& m) { m.mutable_graph()->mutable_node(0)->set_input(0, "ghost"); },
         ModelCheck::Malformed},
        {"an extra graph input named with a NUL",
         [](onnx::ModelProto& m) {
             // A copy of input 2 renamed with a leading NUL; the message must still come back
             // without a NUL.
             auto* input = m.mutable_graph()->add_input();
             *input = m.graph().input(2);
             input->set_name(std::string("\0ghost", 6));
         },
         ModelCheck::InterfaceMismatch},
        {"nodes out of order",
         [](onnx::ModelProto& m) {
             auto* nodes = m.mutable_graph()->mutable_node();
             nodes->SwapElements(0, nodes->size() - 1);
         },
         ModelCheck::Malformed},
        {"an extra graph input",
         [](onnx::ModelProto& m) { *m.mutable_graph()->add_input() = m.graph().input(2); },
         ModelCheck::Malformed},
        {"timestep of the wrong shape",
         [](onnx::ModelProto& m) {
             m.mutable_graph()
                 ->mutable_input(2)
                 ->mutable_type()
                 ->mutable_tensor_type()
                 ->mutable_shape()
                 ->mutable_dim(1)
                 ->set_dim_value(2);
         },
         ModelCheck::InterfaceMismatch},
        {"images as doubles",
         [](onnx::ModelProto& m) {
             m.mutable_graph()
                 ->mutable_input(0)
                 ->mutable_type()
                 ->mutable_tensor_type()
                 ->set_elem_type(onnx::TensorProto::DOUBLE);
         },
         ModelCheck::InterfaceMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onnx::ModelProto model = good;
        c.damage(model);
        EXPECT_EQ(checkModel(serialised(model), error), c.expected);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\0'), std::string::npos) << "printed, the message would be cut";
    }

    // Two fixture models are checked directly, then through buildPlan, which must report
    // ParseFailed and leave plan empty.
    for (const char* name : {"short_initializer.onnx", "dangling_input.onnx"}) {
        SCOPED_TRACE(name);
        const auto bytes = fixtureBytes(name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(checkModel(bytes, error), ModelCheck::Malformed);
        std::vector<uint8_t> plan;
        EXPECT_EQ(buildPlan(bytes, 64, 64, plan, error), BuildResult::ParseFailed);
        EXPECT_TRUE(plan.empty());
    }
}

}  // namespace
