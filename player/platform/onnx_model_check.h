#pragma once
// Checks an ONNX model's bytes before any importer reads them: the importer
// trusts what it reads, so a short initializer or a dangling name in a model
// from disk would crash it. Protobuf parsing itself is safe on any bytes.
//
// Malformed: not a model; libonnx's checker refuses it; a tensor (initializer
// or attribute) whose data does not hold exactly what its dims and type
// promise, or whose data lies outside the file; a node input that names no
// graph input, initializer or earlier output. InterfaceMismatch: the graph's
// inputs are not img0, img1 and timestep, or its only output is not
// flow_mask, as float tensors of [1,3,H,W], [1,1,1,1] and [1,5,H,W].

#include <cstdint>
#include <span>
#include <string>

namespace platform::inference {

enum class ModelCheck { Ok, Malformed, InterfaceMismatch };

// error receives the first fault found ("" when Ok).
[[nodiscard]] ModelCheck checkModel(std::span<const uint8_t> model, std::string& error);

}  // namespace platform::inference
