#!/usr/bin/env python3
"""Converts the intermediate-flow network's weights (a legacy PyTorch state dict) into the
player's motion model: an ONNX graph with the engine's tensor interface

    img0, img1  [1, 3, H, W] float, 0..1
    timestep    [1, 1, 1, 1] float, 0..1
    flow_mask   [1, 5, H, W] float: flow towards frame 0 (x, y), towards frame 1 (x, y),
                                    blend weight of frame 0

The network predicts the middle frame. For another time t the flows are scaled from the
middle (2t towards frame 0, 2(1 - t) towards frame 1) and the mask is weighted towards the
nearer frame, the same rule the engine uses when it reuses flows. H and W must be
multiples of 32.

Each level's two block runs (frames in both orders) share one input: the channel swaps,
sign flips, flow scalings and the averaging of the two answers are folded into the first
and last convolutions' weights, so the graph needs no slicing. Two operations are the
player's own layers (domain kirun.motion): Warp, a bilinear backward warp with border
clamping, and MotionOutput, the time rule above.

Usage: convert_motion_model.py flownet.pkl velvo_motion_core.onnx
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import torch_legacy

DOMAIN = "kirun.motion"
SCALES = (4, 2, 1)
BLOCKS = ("block0", "block1", "block2")
CHANNELS = 90


class Graph:
    def __init__(self):
        self.nodes = []
        self.inits = []
        self.count = 0
        self.shared = {}

    def name(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def const(self, stem, array, key=None):
        # Weights both runs of a block use are stored once.
        if key is not None and key in self.shared:
            return self.shared[key]
        n = self.name(stem)
        if key is not None:
            self.shared[key] = n
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(array), n))
        return n

    def node(self, op, inputs, stem, domain="", **attrs):
        out = self.name(stem)
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, domain=domain, **attrs))
        return out

    def conv(self, x, w, b, stride, key=None):
        return self.node("Conv", [x, self.const("w", w, key and key + ".w"),
                                  self.const("b", b, key and key + ".b")], "conv",
                         kernel_shape=[3, 3], strides=[stride, stride], pads=[1, 1, 1, 1])

    def deconv(self, x, w, b, key=None):
        return self.node("ConvTranspose", [x, self.const("w", w, key and key + ".w"),
                                           self.const("b", b, key and key + ".b")], "deconv",
                         kernel_shape=[4, 4], strides=[2, 2], pads=[1, 1, 1, 1])

    def prelu(self, x, slope, key=None):
        return self.node("PRelu", [x, self.const("slope", slope.reshape(-1, 1, 1), key)], "prelu")

    def resize(self, x, factor):
        roi = self.const("roi", np.zeros(0, np.float32))
        scales = self.const("scales", np.array([1, 1, factor, factor], np.float32))
        return self.node("Resize", [x, roi, scales], "resize", mode="linear",
                         coordinate_transformation_mode="half_pixel")


def first_conv_weights(w, scale, first_level):
    """Input-channel maps of the block's first convolution for its two runs.

    The block sees [frame A (3), frame B (3), mask (1), flow (4)]; the graph's input is
    [warped 0 (3), warped 1 (3), flow (4), mask (1)] (or just the two frames on the first
    level, where flow and mask are zero). Run A sees the frames in order, run B swapped,
    with the mask negated and the flow's halves exchanged."""
    f = lambda i: w[:, i] / scale  # flow inputs are divided by the scale
    if first_level:
        a = w[:, 0:6]
        b = np.concatenate([w[:, 3:6], w[:, 0:3]], 1)
        return a, b
    a = np.concatenate([w[:, 0:3], w[:, 3:6], np.stack([f(7), f(8), f(9), f(10)], 1),
                        w[:, 6:7]], 1)
    b = np.concatenate([w[:, 3:6], w[:, 0:3], np.stack([f(9), f(10), f(7), f(8)], 1),
                        -w[:, 6:7]], 1)
    return a, b


def block_run(g, sd, name, x, first_w, scale, run_b):
    p = lambda key: sd["module.%s.%s" % (name, key)].astype(np.float32)
    k = lambda key: "%s.%s" % (name, key)
    f = g.prelu(g.conv(x, first_w.astype(np.float32), p("conv0.0.0.bias"), 2),
                p("conv0.0.1.weight"), k("conv0.0.1"))
    f = g.prelu(g.conv(f, p("conv0.1.0.weight"), p("conv0.1.0.bias"), 2, k("conv0.1.0")),
                p("conv0.1.1.weight"), k("conv0.1.1"))
    for b in range(4):
        r = f
        for j in range(2):
            key = "convblock%d.%d" % (b, j)
            r = g.prelu(g.conv(r, p(key + ".0.weight"), p(key + ".0.bias"), 1, k(key + ".0")),
                        p(key + ".1.weight"), k(key + ".1"))
        f = g.node("Add", [r, f], "add")
    # Flow head: the upsampling's scale and the average's 1/2 folded in; run B's flow
    # halves exchanged. Mask head: 1/2, negated for run B.
    fw, fb = p("conv1.2.weight"), p("conv1.2.bias")
    mw, mb = p("conv2.2.weight"), p("conv2.2.bias")
    if run_b:
        order = [2, 3, 0, 1]
        fw, fb = fw[:, order], fb[order]
        mw, mb = -mw, -mb
    half = scale / 2.0
    fl = g.prelu(g.deconv(f, p("conv1.0.weight"), p("conv1.0.bias"), k("conv1.0")),
                 p("conv1.1.weight"), k("conv1.1"))
    fl = g.deconv(fl, fw * half, fb * half)
    m = g.prelu(g.deconv(f, p("conv2.0.weight"), p("conv2.0.bias"), k("conv2.0")),
                p("conv2.1.weight"), k("conv2.1"))
    m = g.deconv(m, mw * 0.5, mb * 0.5)
    return g.node("Concat", [fl, m], "flowmask", axis=1)


def build(sd):
    g = Graph()
    state = None  # [flow (4), mask logits (1)]
    x = g.node("Concat", ["img0", "img1"], "frames", axis=1)
    for level, (name, scale) in enumerate(zip(BLOCKS, SCALES)):
        if level > 0:
            w0 = g.node("Warp", ["img0", state], "warp0", domain=DOMAIN, channel=0)
            w1 = g.node("Warp", ["img1", state], "warp1", domain=DOMAIN, channel=2)
            x = g.node("Concat", [w0, w1, state], "input", axis=1)
        xs = g.resize(x, 1.0 / scale) if scale != 1 else x
        wa, wb = first_conv_weights(sd["module.%s.conv0.0.0.weight" % name], scale, level == 0)
        a = block_run(g, sd, name, xs, wa, scale, False)
        b = block_run(g, sd, name, xs, wb, scale, True)
        d = g.node("Add", [a, b], "delta")
        if scale != 1:
            d = g.resize(d, float(scale))
        state = d if state is None else g.node("Add", [state, d], "state")
    g.nodes.append(helper.make_node("MotionOutput", [state, "timestep"], ["flow_mask"],
                                    name="motion_output", domain=DOMAIN))
    graph = helper.make_graph(
        g.nodes, "velvo_motion_core",
        [helper.make_tensor_value_info("img0", TensorProto.FLOAT, [1, 3, "height", "width"]),
         helper.make_tensor_value_info("img1", TensorProto.FLOAT, [1, 3, "height", "width"]),
         helper.make_tensor_value_info("timestep", TensorProto.FLOAT, [1, 1, 1, 1])],
        [helper.make_tensor_value_info("flow_mask", TensorProto.FLOAT, [1, 5, "height", "width"])],
        g.inits)
    model = helper.make_model(graph, producer_name="convert_motion_model",
                              opset_imports=[helper.make_opsetid("", 11),
                                             helper.make_opsetid(DOMAIN, 1)])
    model.ir_version = 6
    return model


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    sd = torch_legacy.load_state_dict(argv[1])
    expected = ["module.%s.conv0.0.0.weight" % b for b in BLOCKS]
    missing = [k for k in expected if k not in sd]
    if missing:
        sys.stderr.write("not the expected network: missing %s\n" % ", ".join(missing))
        return 1
    model = build(sd)
    onnx.checker.check_model(model)
    tmp = argv[2] + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, argv[2])
    params = sum(v.size for k, v in sd.items() if "block_tea" not in k)
    print("wrote %s: %d nodes, %d parameters of the three blocks" % (argv[2], len(model.graph.node), params))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
