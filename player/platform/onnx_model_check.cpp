/*
 * Validates a serialized ONNX model before the inference library sees it. It parses the protobuf,
 * runs the ONNX checker, and then walks the graph and every subgraph held in node attributes. The
 * walk checks that each tensor's data is stored inside the model with a size matching its dims and
 * type. It also checks that each node reads only names that are already defined. Finally it checks
 * the input and output names, types and fixed dims. The first fault ends the checks, and its
 * message goes to error. Failures before the interface stage are Malformed; failures in it are
 * InterfaceMismatch.
 */
#include "platform/onnx_model_check.h"

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include <exception>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace platform::inference {
namespace {

using Names = std::unordered_set<std::string>;

// Far above any real network; keeps the products below overflow.
constexpr uint64_t kMaxElements = uint64_t{1} << 40;

// Carries the first fault's message out of the recursive walk.
struct Fault {
    std::string message;
};

// A name from the model as the messages quote it: a NUL or other control byte
// would cut or garble the printed text, so each shows as '?'.
std::string shown(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        // Bytes of 0x80 and above pass unchanged, so UTF-8 names print as they are.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return out;
}

// Product of the dims. It is false for a negative dim or when the product would exceed
// kMaxElements. Example: dims {2^20, 2^21}: after the first, count=2^20 > 2^40/2^21=2^19, so it
// fails. A zero dim gives 0, and no dims give 1, a scalar.
bool elementCount(const onnx::TensorProto& tensor, uint64_t& count) {
    count = 1;
    for (const int64_t dim : tensor.dims()) {
        if (dim < 0) {
            return false;
        }
        const auto d = static_cast<uint64_t>(dim);
        if (d != 0 && count > kMaxElements / d) {
            return false;
        }
        count *= d;
    }
    return true;
}

// Bytes of one element in raw_data; 0 for types that have no raw form.
uint64_t rawElementBytes(int type) {
    using T = onnx::TensorProto;
    // STRING and unknown types return 0, which makes any raw_data for them a fault.
    switch (type) {
        case T::UINT8:
        case T::INT8:
        case T::BOOL:
            return 1;
        case T::UINT16:
        case T::INT16:
        case T::FLOAT16:
        case T::BFLOAT16:
            return 2;
        case T::FLOAT:
        case T::INT32:
        case T::UINT32:
            return 4;
        case T::INT64:
        case T::UINT64:
        case T::DOUBLE:
        case T::COMPLEX64:
            return 8;
        case T::COMPLEX128:
            return 16;
        default:
            return 0;
    }
}

// Values in the typed field the type stores its data in; -1 for an unknown type.
int64_t typedValueCount(const onnx::TensorProto& t, uint64_t& perElement) {
    using T = onnx::TensorProto;
    // Complex types store two values per element. Types narrower than 32 bits are counted in
    // int32_data, and UINT32 shares uint64_data with UINT64.
    perElement = 1;
    switch (t.data_type()) {
        case T::FLOAT:
            return t.float_data_size();
        case T::COMPLEX64:
            perElement = 2;
            return t.float_data_size();
        case T::UINT8:
        case T::INT8:
        case T::BOOL:
        case T::UINT16:
        case T::INT16:
        case T::FLOAT16:
        case T::BFLOAT16:
        case T::INT32:
            return t.int32_data_size();
        case T::INT64:
            return t.int64_data_size();
        case T::DOUBLE:
            return t.double_data_size();
        case T::COMPLEX128:
            perElement = 2;
            return t.double_data_size();
        case T::UINT32:
        case T::UINT64:
            return t.uint64_data_size();
        case T::STRING:
            return t.string_data_size();
        default:
            return -1;
    }
}

// Used to reject a tensor that fills both raw_data and a typed field.
bool anyTypedData(const onnx::TensorProto& t) {
    return t.float_data_size() || t.int32_data_size() || t.int64_data_size() ||
           t.double_data_size() || t.uint64_data_size() || t.string_data_size();
}

bool checkTensor(const onnx::TensorProto& t, Fault& fault) {
    const std::string what = "tensor '" + shown(t.name()) + "'";
    // Only tensors whose bytes sit inside the given model buffer are accepted.
    if (t.data_location() == onnx::TensorProto::EXTERNAL || t.external_data_size() > 0) {
        fault.message = what + " keeps its data outside the model";
        return false;
    }
    if (t.has_segment()) {
        fault.message = what + " is a segment";
        return false;
    }
    uint64_t count = 0;
    if (!elementCount(t, count)) {
        fault.message = what + " has bad dims";
        return false;
    }
    uint64_t perElement = 1;
    const int64_t typed = typedValueCount(t, perElement);
    if (typed < 0) {
        fault.message = what + " has an unknown data type";
        return false;
    }
    if (t.has_raw_data()) {
        const uint64_t bytes = rawElementBytes(t.data_type());
        // Example: FLOAT with dims {2, 3} gives count 6, so raw_data must be exactly 24 bytes.
        // count is at most 2^40, so count * bytes cannot overflow.
        if (bytes == 0 || anyTypedData(t) || t.raw_data().size() != count * bytes) {
            fault.message = what + ": raw data does not match its dims and type";
            return false;
        }
        return true;
    }
    // Example: COMPLEX64 with dims {4} needs 8 float_data values, and STRING with dims {3} needs 3
    // strings.
    if (static_cast<uint64_t>(typed) != count * perElement) {
        fault.message = what + ": data does not match its dims and type";
        return false;
    }
    return true;
}

// Declared here because checkAttributes and checkGraph call each other for subgraphs.
bool checkGraph(const onnx::GraphProto& graph, Names visible, Fault& fault);

bool checkAttributes(const onnx::NodeProto& node, const Names& visible, Fault& fault) {
    for (const onnx::AttributeProto& a : node.attribute()) {
        if (a.has_t() && !checkTensor(a.t(), fault)) {
            return false;
        }
        for (const onnx::TensorProto& t : a.tensors()) {
            if (!checkTensor(t, fault)) {
                return false;
            }
        }
        if (a.has_sparse_tensor() || a.sparse_tensors_size() > 0) {
            fault.message = "node '" + shown(node.name()) + "' holds a sparse tensor";
            return false;
        }
        // A subgraph sees the names defined before this node. checkGraph takes them by value, so
        // names it defines never become visible to later nodes of this graph.
        if (a.has_g() && !checkGraph(a.g(), visible, fault)) {
            return false;
        }
        for (const onnx::GraphProto& g : a.graphs()) {
            if (!checkGraph(g, visible, fault)) {
                return false;
            }
        }
    }
    return true;
}

// `visible`: the names of the enclosing graphs at this point.
bool checkGraph(const onnx::GraphProto& graph, Names visible, Fault& fault) {
    if (graph.sparse_initializer_size() > 0) {
        fault.message = "sparse initializers are not supported";
        return false;
    }
    // Initializers and graph inputs are visible to every node. Node outputs are visible only to
    // later nodes, so the nodes must be in topological order.
    for (const onnx::TensorProto& t : graph.initializer()) {
        if (!checkTensor(t, fault)) {
            return false;
        }
        visible.insert(t.name());
    }
    for (const onnx::ValueInfoProto& input : graph.input()) {
        visible.insert(input.name());
    }
    for (const onnx::NodeProto& node : graph.node()) {
        for (const std::string& input : node.input()) {
            // An empty name leaves an optional input out.
            if (!input.empty() && !visible.count(input)) {
                fault.message = "node '" + shown(node.name()) + "' reads '" + shown(input) +
                                "', which is no input, initializer or earlier output";
                return false;
            }
        }
        if (!checkAttributes(node, visible, fault)) {
            return false;
        }
        // Outputs are added only after this node's inputs were checked, so a node cannot read its
        // own output.
        for (const std::string& output : node.output()) {
            if (!output.empty()) {
                visible.insert(output);
            }
        }
    }
    // A graph output may be an initializer, an input, a node output, or a name from an enclosing
    // graph.
    for (const onnx::ValueInfoProto& output : graph.output()) {
        if (!visible.count(output.name())) {
            fault.message = "graph output '" + shown(output.name()) + "' is never produced";
            return false;
        }
    }
    return true;
}

// A float tensor of four dims whose fixed ones match (0 = any).
bool tensorShapeIs(const onnx::ValueInfoProto& info, const int64_t (&dims)[4]) {
    if (!info.type().has_tensor_type()) {
        return false;
    }
    const auto& tensor = info.type().tensor_type();
    if (tensor.elem_type() != onnx::TensorProto::FLOAT) {
        return false;
    }
    if (!tensor.has_shape()) {
        return true;  // unknown shape: the trial run checks it
    }
    if (tensor.shape().dim_size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const auto& dim = tensor.shape().dim(i);
        // Fixed dims must be positive, and they must equal the expected value wherever that value
        // is nonzero. Symbolic dims pass. Example: [1, 3, "h", "w"] fits kImage, and [2, 3, 64,
        // 64] does not.
        if (dim.has_dim_value() &&
            (dim.dim_value() <= 0 || (dims[i] && dim.dim_value() != dims[i]))) {
            return false;
        }
    }
    return true;
}

bool checkInterface(const onnx::GraphProto& graph, std::string& error) {
    Names initializers;
    for (const onnx::TensorProto& t : graph.initializer()) {
        initializers.insert(t.name());
    }
    constexpr int64_t kImage[4] = {1, 3, 0, 0};
    constexpr int64_t kTimestep[4] = {1, 1, 1, 1};
    constexpr int64_t kFlowMask[4] = {1, 5, 0, 0};
    Names seen;
    for (const onnx::ValueInfoProto& input : graph.input()) {
        if (initializers.count(input.name())) {
            continue;  // older files list their weights as inputs too
        }
        const std::string& name = input.name();
        const bool known = name == "img0" || name == "img1" || name == "timestep";
        // seen.insert fails on a second input with the same name, so duplicates are refused.
        if (!known || !seen.insert(name).second) {
            error = "unexpected graph input '" + shown(name) + "'";
            return false;
        }
        if (!tensorShapeIs(input, name == "timestep" ? kTimestep : kImage)) {
            error = "graph input '" + shown(name) + "' has the wrong type or shape";
            return false;
        }
    }
    // Every listed input was one of the three, so a count of 3 means none is missing.
    if (seen.size() != 3) {
        error = "the graph's inputs must be img0, img1 and timestep";
        return false;
    }
    if (graph.output_size() != 1 || graph.output(0).name() != "flow_mask") {
        error = "the model's only output must be flow_mask";
        return false;
    }
    if (!tensorShapeIs(graph.output(0), kFlowMask)) {
        error = "flow_mask has the wrong type or shape";
        return false;
    }
    return true;
}

}  // namespace

ModelCheck checkModel(std::span<const uint8_t> model, std::string& error) {
    error.clear();
    // ParseFromArray takes an int size, so larger buffers cannot be passed to it.
    if (model.empty() || model.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        error = "empty or oversized model";
        return ModelCheck::Malformed;
    }
    onnx::ModelProto proto;
    if (!proto.ParseFromArray(model.data(), static_cast<int>(model.size()))) {
        error = "not an ONNX model";
        return ModelCheck::Malformed;
    }
    if (!proto.has_graph()) {
        error = "the model holds no graph";
        return ModelCheck::Malformed;
    }
    try {
        // The checker reports a failure by throwing.
        onnx::checker::check_model(proto);
    } catch (const std::exception& e) {
        // Its text is a C string cut at the first NUL, and names from the model
        // may hold one: it can come out empty.
        const std::string_view text = e.what();
        error = "the ONNX checker refused the model";
        if (!text.empty()) {
            error += ": ";
            error += text;
        }
        return ModelCheck::Malformed;
    }
    Fault fault;
    // The top graph starts with no visible names.
    if (!checkGraph(proto.graph(), {}, fault)) {
        error = fault.message;
        return ModelCheck::Malformed;
    }
    if (!checkInterface(proto.graph(), error)) {
        return ModelCheck::InterfaceMismatch;
    }
    return ModelCheck::Ok;
}

}  // namespace platform::inference
