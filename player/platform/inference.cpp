/*
 * Turns an ONNX motion model into a small plan and loads it back as a network run through OpenCV's
 * DNN module. buildPlan checks the model, imports it, proves its interface with a trial run on
 * zero frames, and then writes a 56-byte plan. The plan records the frame size, the model's
 * SHA-256 and its length, but not the model itself. Network::load accepts a model only when its
 * length and digest match a plan read by inspectPlan, then checks and imports it again. run feeds
 * two frames and a timestep and copies out the flow_mask tensor.
 */
#include "platform/inference.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cstring>
#include <exception>

#include "platform/crypto.h"
#include "platform/inference_layers.h"
#include "platform/onnx_model_check.h"

namespace platform::inference {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'M', 'P'};
constexpr uint32_t kPlanVersion = 2;  // 1 carried the model bytes
// Holds magic, version, width, height, SHA-256 digest and model length, 56 bytes in all. The
// fields sit at offsets 0, 4, 8, 12, 16 and 48, with every integer little-endian.
constexpr std::size_t kPlanBytes = 4 + 4 + 4 + 4 + 32 + 8;
// Upper bound on each side of the frame, enforced both when building and when inspecting a plan.
constexpr int kMaxSide = 16384;

// Writes little-endian, so 640 is appended as 80 02 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Reads little-endian by folding from the last byte down, so 80 02 00 00 gives 640.
uint64_t getLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Wraps caller memory as a 1 x C x H x W float tensor without copying it.
cv::Mat blob(int channels, int height, int width, const float* data) {
    const int dims[4] = {1, channels, height, width};
    return cv::Mat(4, dims, CV_32F, const_cast<float*>(data));
}

bool setInputs(cv::dnn::Net& net, const float* img0, const float* img1, float timestep, int width,
               int height) {
    float t = timestep;
    net.setInput(blob(3, height, width, img0), "img0");
    net.setInput(blob(3, height, width, img1), "img1");
    // setInput copies, so the local timestep may go out of scope afterwards.
    net.setInput(blob(1, 1, 1, &t), "timestep");
    return true;
}

// Continuity lets run copy the whole 5 x H x W result with a single memcpy.
bool outputShapeOk(const cv::Mat& out, int width, int height) {
    return out.type() == CV_32F && out.dims == 4 && out.size[0] == 1 && out.size[1] == 5 &&
           out.size[2] == height && out.size[3] == width && out.isContinuous();
}

bool hasOutput(const cv::dnn::Net& net, std::string& error) {
    const auto outputs = net.getUnconnectedOutLayersNames();
    // The importer's unconnected outputs are the graph's results, and exactly one, named
    // flow_mask, is required.
    if (outputs.size() != 1 || outputs[0] != "flow_mask") {
        error = "the model's only output must be flow_mask";
        return false;
    }
    return true;
}

}  // namespace

std::optional<ModelDigest> modelDigest(std::span<const uint8_t> model) {
    return platform::crypto::sha256(model);
}

BuildResult buildPlan(std::span<const uint8_t> model, int width, int height,
                      std::vector<uint8_t>& plan, std::string& error,
                      const std::atomic<bool>* cancel) {
    plan.clear();
    error.clear();
    // Both sides must be in 1..16384 and the model non-empty; anything else fails before the model
    // is touched.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || model.empty()) {
        error = "bad size or empty model";
        return BuildResult::Failed;
    }
    // The importer trusts what it reads: it never sees a model that fails the checker.
    switch (checkModel(model, error)) {
        case ModelCheck::Ok:
            break;
        case ModelCheck::Malformed:
            return BuildResult::ParseFailed;
        case ModelCheck::InterfaceMismatch:
            return BuildResult::InterfaceMismatch;
    }
    cv::dnn::Net net;
    try {
        registerMotionLayers();
        net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model.data()), model.size());
    } catch (const cv::Exception& e) {
        error = e.what();
        return BuildResult::ParseFailed;
    }
    if (net.empty()) {
        error = "the model holds no network";
        return BuildResult::ParseFailed;
    }
    if (!hasOutput(net, error)) {
        return BuildResult::InterfaceMismatch;
    }
    // Cancellation is checked only between steps, so the import and the trial run are not
    // interrupted.
    if (cancelled(cancel)) {
        return BuildResult::Cancelled;
    }
    // A run on zero frames proves the tensor names and the output shape.
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    try {
        std::vector<float> zeros(plane * 3, 0.0f);
        setInputs(net, zeros.data(), zeros.data(), 0.5f, width, height);
        const cv::Mat out = net.forward("flow_mask");
        if (!outputShapeOk(out, width, height)) {
            error = "flow_mask is not 1 x 5 x H x W";
            return BuildResult::InterfaceMismatch;
        }
    } catch (const cv::Exception& e) {
        error = e.what();
        return BuildResult::InterfaceMismatch;
    } catch (const std::exception& e) {
        error = e.what();
        return BuildResult::Failed;
    }
    if (cancelled(cancel)) {
        return BuildResult::Cancelled;
    }
    const auto digest = modelDigest(model);
    if (!digest) {
        error = "no SHA-256";
        return BuildResult::Failed;
    }
    plan.reserve(kPlanBytes);
    plan.insert(plan.end(), kMagic, kMagic + 4);
    putU32(plan, kPlanVersion);
    putU32(plan, static_cast<uint32_t>(width));
    putU32(plan, static_cast<uint32_t>(height));
    plan.insert(plan.end(), digest->begin(), digest->end());
    // The model length is stored so that load can reject a wrong file by its size before hashing
    // it.
    const uint64_t size = model.size();
    for (int i = 0; i < 8; ++i) {
        plan.push_back(static_cast<uint8_t>(size >> (8 * i)));
    }
    return BuildResult::Ok;
}

std::optional<PlanInfo> inspectPlan(std::span<const uint8_t> plan) {
    if (plan.size() != kPlanBytes || std::memcmp(plan.data(), kMagic, 4) != 0 ||
        getLe(plan.data() + 4, 4) != kPlanVersion) {
        return std::nullopt;
    }
    PlanInfo info;
    const uint64_t w = getLe(plan.data() + 8, 4);
    const uint64_t h = getLe(plan.data() + 12, 4);
    info.modelBytes = getLe(plan.data() + 48, 8);
    // Size limits are checked again because the plan is read back from outside. A plan for a model
    // of zero bytes is rejected too.
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || info.modelBytes == 0) {
        return std::nullopt;
    }
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    std::memcpy(info.digest.data(), plan.data() + 16, 32);
    return info;
}

struct Network::Impl {
    cv::dnn::Net net;
};

Network::Network(std::unique_ptr<Impl> impl, int width, int height)
    : m_impl(std::move(impl)), m_width(width), m_height(height) {}

Network::~Network() = default;

std::unique_ptr<Network> Network::load(std::span<const uint8_t> plan,
                                       std::span<const uint8_t> model) {
    const auto info = inspectPlan(plan);
    // A plan fits only the model it was built from: first the length and then the SHA-256 digest
    // must match.
    if (!info || model.size() != info->modelBytes) {
        return nullptr;
    }
    const auto digest = modelDigest(model);
    if (!digest || *digest != info->digest) {
        return nullptr;
    }
    std::string error;
    if (checkModel(model, error) != ModelCheck::Ok) {
        return nullptr;  // the model file is outside input here too
    }
    auto impl = std::make_unique<Impl>();
    try {
        registerMotionLayers();
        impl->net =
            cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(model.data()), model.size());
    } catch (const cv::Exception&) {
        return nullptr;
    }
    if (impl->net.empty()) {
        return nullptr;
    }
    // The frame size comes from the plan, so run checks its output against the size the trial run
    // proved.
    return std::unique_ptr<Network>(new Network(std::move(impl), info->width, info->height));
}

// img0 and img1 each hold 3 x H x W floats, and flowMask receives 5 x H x W floats for the plan's
// size. Any OpenCV or standard exception becomes false instead of leaving run.
bool Network::run(const float* img0, const float* img1, float timestep, float* flowMask) {
    try {
        setInputs(m_impl->net, img0, img1, timestep, m_width, m_height);
        const cv::Mat out = m_impl->net.forward("flow_mask");
        if (!outputShapeOk(out, m_width, m_height)) {
            return false;
        }
        std::memcpy(flowMask, out.ptr<float>(),
                    static_cast<std::size_t>(m_width) * m_height * 5 * sizeof(float));
        return true;
    } catch (const cv::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace platform::inference
