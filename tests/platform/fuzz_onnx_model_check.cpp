// Fuzz entry point: any bytes through the model checker. A model it passes
// must parse again and keep the interface the engine expects.

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/onnx_model_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    std::string error;
    const auto result = platform::inference::checkModel(std::span(data, size), error);
    if (result == platform::inference::ModelCheck::Ok) {
        onnx::ModelProto model;
        if (!model.ParseFromArray(data, static_cast<int>(size)) ||
            model.graph().output_size() != 1 || model.graph().output(0).name() != "flow_mask" ||
            !error.empty()) {
            std::fputs("a passed model does not hold its interface\n", stderr);
            std::abort();
        }
    } else if (error.empty() || error.find('\0') != std::string::npos) {
        // The message is printed as a C string: a NUL would cut it.
        std::fputs("a refused model has no whole message\n", stderr);
        std::abort();
    }
    return 0;
}
