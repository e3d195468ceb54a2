#!/usr/bin/env python3
"""Writes two small malformed ONNX models, hand-encoded as protobuf, and the
same sealed as .dat under the default model key. Each once crashed the ONNX
importer; the model checker must refuse both. Run once; the outputs are kept."""
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

BLOCK_A = bytes.fromhex("4d70c610feb6033040cba0c1f39d752078bd937b2b5425e667e2b292716d2c00")
BLOCK_B = bytes.fromhex("e9d689f42b07b7ca4dffbc855d4316de96a54abcfc2a36d008af76a0b6afe8a9")
KEY = bytes(a ^ b for a, b in zip(BLOCK_A, BLOCK_B))


def varint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])


def field(number, value):
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    if isinstance(value, str):
        value = value.encode()
    return varint(number << 3 | 2) + varint(len(value)) + value


def value_info(name, dims):
    shape = b"".join(field(1, field(1, d)) for d in dims)
    tensor = field(1, 1) + field(2, shape)  # elem_type FLOAT, shape
    return field(1, name) + field(2, field(1, tensor))


def model(nodes, initializers, inputs):
    graph = b"".join(field(1, n) for n in nodes) + field(2, "g")
    graph += b"".join(field(5, t) for t in initializers)
    graph += b"".join(field(11, value_info(n, d)) for n, d in inputs)
    graph += field(12, value_info("flow_mask", [1, 5, 1, 1]))
    return field(1, 7) + field(7, graph) + field(8, field(2, 13))


def node(op, inputs, output):
    return b"".join(field(1, i) for i in inputs) + field(2, output) + field(4, op)


# An initializer whose dims promise 2^20 floats while its raw data holds one.
short_initializer = model(
    [node("Add", ["timestep", "w"], "flow_mask")],
    [field(1, 1 << 20) + field(2, 1) + field(8, "w") + field(9, struct.pack("<f", 1.0))],
    [("timestep", [1, 1, 1, 1])])
# A node input that names no tensor at all.
dangling_input = model(
    [node("Conv", ["timestep", "ghost"], "flow_mask")], [], [("timestep", [1, 1, 1, 1])])

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "fixtures", "motion")
cases = {
    "short_initializer": (bytes.fromhex("a1a2a3a4a5a6a7a8a9aaabac"), short_initializer),
    "dangling_input": (bytes.fromhex("b1b2b3b4b5b6b7b8b9babbbc"), dangling_input),
}
for name, (nonce, plain) in cases.items():
    with open(os.path.join(out, name + ".onnx"), "wb") as f:
        f.write(plain)
    with open(os.path.join(out, name + ".dat"), "wb") as f:
        f.write(nonce + AESGCM(KEY).encrypt(nonce, plain, None))
