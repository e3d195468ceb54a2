#pragma once
// Inference of the interpolation network (OpenCV DNN on the CPU), in the steps
// of a GPU inference runtime: parse the ONNX model, build a plan for one tensor
// size, serialise it, load it, run it. Tensors: img0 and img1 [1,3,H,W],
// timestep [1,1,1,1] in; flow_mask [1,5,H,W] out; 32-bit floats, NCHW.
//
// Plan format (little-endian): "KVMP" | u32 version | u32 W | u32 H |
// 32-byte SHA-256 of the model | u64 model size. A plan holds no model bytes (a
// cache of plans must not undo the model's encryption on disk): loading it takes
// the model again and checks it against the digest.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::inference {

using ModelDigest = std::array<uint8_t, 32>;

enum class BuildResult { Ok, ParseFailed, InterfaceMismatch, Cancelled, Failed };

// SHA-256 of the model bytes; nullopt when hashing is unavailable.
std::optional<ModelDigest> modelDigest(std::span<const uint8_t> model);

// Parses the model, checks its tensors by a run at W x H (the output must be
// 1 x 5 x H x W) and serialises a plan. cancel, when given, is checked between
// steps. error receives the parser's or checker's message.
[[nodiscard]] BuildResult buildPlan(std::span<const uint8_t> model, int width, int height,
                                    std::vector<uint8_t>& plan, std::string& error,
                                    const std::atomic<bool>* cancel = nullptr);

struct PlanInfo {
    int width = 0;
    int height = 0;
    ModelDigest digest{};
    uint64_t modelBytes = 0;
};
// The plan's fields when its size, magic, version and sizes check out.
std::optional<PlanInfo> inspectPlan(std::span<const uint8_t> plan);

class Network {
public:
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // The network of a plan and the model it was built from; null when the plan does
    // not inspect, the model is not the one of the plan (size, digest) or does not parse.
    static std::unique_ptr<Network> load(std::span<const uint8_t> plan,
                                         std::span<const uint8_t> model);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // img0/img1: 3 x H x W floats, flowMask: 5 x H x W floats. False on any error.
    [[nodiscard]] bool run(const float* img0, const float* img1, float timestep, float* flowMask);

private:
    struct Impl;
    Network(std::unique_ptr<Impl> impl, int width, int height);
    std::unique_ptr<Impl> m_impl;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace platform::inference
