#pragma once
// Tiny stand-in interpolation models for tests: constant flows plus a blend
// mask of mask0 + maskSlope x t, with the img0/img1/timestep -> flow_mask interface.

#include <string>

namespace standin {

struct ModelDesc {
    float flow0X = 0.0f, flow0Y = 0.0f, flow1X = 0.0f, flow1Y = 0.0f;
    float mask0 = 1.0f;
    float maskSlope = -1.0f;  // mask 1 - t: an exact cross-fade
    int outputPlanes = 5;     // anything else breaks the interface on purpose
    std::string outputName = "flow_mask";
    int fixedWidth = 0;  // 0: symbolic H and W
    int fixedHeight = 0;
};

// Serialised ONNX model bytes.
std::string makeModel(const ModelDesc& desc);

}  // namespace standin
