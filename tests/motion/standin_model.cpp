/*
 * Builds a small ONNX model in memory from a ModelDesc and serializes it to bytes. img0 and img1
 * are concatenated into six channels. A 1x1 Conv over them has zero weights, so it yields only its
 * bias: the flows and mask0 as constant planes. A second 1x1 Conv over the 1x1 timestep adds
 * maskSlope·t to the last plane, and Add broadcasts that over the image. With five planes, plane 4
 * comes out as mask0 + maskSlope·t.
 */
#include "standin_model.h"

#include <onnx/onnx_pb.h>

namespace standin {
namespace {

// The shape is [1, channels, H, W]. Non-spatial tensors are 1 x 1. Spatial tensors are fixed only
// when both fixed sizes are positive, otherwise they get the symbolic H and W.
void addTensorInfo(onnx::ValueInfoProto* info, const std::string& name, int channels,
                   const ModelDesc& desc, bool spatial) {
    info->set_name(name);
    auto* type = info->mutable_type()->mutable_tensor_type();
    type->set_elem_type(onnx::TensorProto::FLOAT);
    auto* shape = type->mutable_shape();
    shape->add_dim()->set_dim_value(1);
    shape->add_dim()->set_dim_value(channels);
    if (!spatial) {
        shape->add_dim()->set_dim_value(1);
        shape->add_dim()->set_dim_value(1);
    } else if (desc.fixedWidth > 0 && desc.fixedHeight > 0) {
        shape->add_dim()->set_dim_value(desc.fixedHeight);
        shape->add_dim()->set_dim_value(desc.fixedWidth);
    } else {
        shape->add_dim()->set_dim_param("H");
        shape->add_dim()->set_dim_param("W");
    }
}

// Values are stored inline as float_data, in the order given.
void addWeights(onnx::GraphProto* graph, const std::string& name, std::vector<int64_t> dims,
                const std::vector<float>& values) {
    auto* t = graph->add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (int64_t d : dims) {
        t->add_dims(d);
    }
    for (float v : values) {
        t->add_float_data(v);
    }
}

// The node name is the output name plus "_node", unique as long as the outputs are.
onnx::NodeProto* addNode(onnx::GraphProto* graph, const std::string& op,
                         std::vector<std::string> inputs, const std::string& output) {
    auto* node = graph->add_node();
    node->set_op_type(op);
    node->set_name(output + "_node");
    for (auto& in : inputs) {
        node->add_input(in);
    }
    node->add_output(output);
    return node;
}

void addKernelShape(onnx::NodeProto* conv) {
    auto* a = conv->add_attribute();
    a->set_name("kernel_shape");
    a->set_type(onnx::AttributeProto::INTS);
    a->add_ints(1);
    a->add_ints(1);
}

}  // namespace

std::string makeModel(const ModelDesc& desc) {
    onnx::ModelProto model;
    model.set_ir_version(7);
    model.set_producer_name("standin");
    // Real models are megabytes; a plan under 1 KiB would not count as cached.
    model.set_doc_string(std::string(2048, '.'));
    model.add_opset_import()->set_version(13);
    auto* graph = model.mutable_graph();
    graph->set_name("standin");
    addTensorInfo(graph->add_input(), "img0", 3, desc, true);
    addTensorInfo(graph->add_input(), "img1", 3, desc, true);
    addTensorInfo(graph->add_input(), "timestep", 1, desc, false);
    const int planes = desc.outputPlanes;
    addTensorInfo(graph->add_output(), desc.outputName, planes, desc, true);

    // Zero weights over both frames keep them in the graph; the biases are the flows.
    addWeights(graph, "frame_weights", {planes, 6, 1, 1}, std::vector<float>(planes * 6, 0.0f));
    std::vector<float> bias(planes, 0.0f);
    const float constants[5] = {desc.flow0X, desc.flow0Y, desc.flow1X, desc.flow1Y, desc.mask0};
    // Only the first five planes take the constants. Extra planes stay zero, and with four planes
    // mask0 is dropped.
    for (int i = 0; i < planes && i < 5; ++i) {
        bias[i] = constants[i];
    }
    addWeights(graph, "frame_bias", {planes}, bias);
    std::vector<float> slope(planes, 0.0f);
    // The slope always lands on the last plane: the mask with five planes, flow1Y with four.
    slope[planes - 1] = desc.maskSlope;
    addWeights(graph, "time_weights", {planes, 1, 1, 1}, slope);

    // Concatenating on axis 1 gives the 6 input channels that frame_weights {planes, 6, 1, 1}
    // expects.
    addNode(graph, "Concat", {"img0", "img1"}, "frames")->add_attribute()->CopyFrom([] {
        onnx::AttributeProto a;
        a.set_name("axis");
        a.set_type(onnx::AttributeProto::INT);
        a.set_i(1);
        return a;
    }());
    addKernelShape(
        addNode(graph, "Conv", {"frames", "frame_weights", "frame_bias"}, "constant_planes"));
    // Without a bias this plane is only slope·t, so mask0 is counted once, through frame_bias.
    addKernelShape(addNode(graph, "Conv", {"timestep", "time_weights"}, "time_planes"));
    addNode(graph, "Add", {"constant_planes", "time_planes"}, desc.outputName);
    std::string bytes;
    model.SerializeToString(&bytes);
    return bytes;
}

}  // namespace standin
