#!/usr/bin/python3
"""Writes a stand-in for the u2netp background-removal model: the network's real layer layout and cost, untrained.

The registries this project reaches ship no trained weights, so the editor's background removal runs on this file
until a user puts the real "u2netp.onnx" in its place. Its interface is the real file's: IR 6, opset 11, input
"input.1" float32 [1, 3, 320, 320], seven sigmoid outputs, the first the fused [1, 1, 320, 320] map. The weights
come from a fixed seed, so one seed always gives the same bytes. A metadata entry marks the file as a stand-in.

Usage: make_u2netp.py [--seed N] [--out PATH]
"""
import argparse
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIZE = 320
MID, OUT = 16, 64
# The page tells the stand-in from real weights by this metadata key.
MARKER_KEY = "tesvo.stand_in"
MARKER_VALUE = "u2netp layout with seeded untrained weights; it does not find the subject"


class Graph:
    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)
        self.nodes = []
        self.initializers = []
        self.parameters = 0
        self.count = 0
        # Resize in opset 11 takes a region and scales before the sizes; both stay empty when sizes are given.
        self.roi = self.constant("resize.roi", np.zeros(0, np.float32))
        self.scales = self.constant("resize.scales", np.zeros(0, np.float32))

    def name(self, kind):
        self.count += 1
        return f"{kind}_{self.count}"

    def constant(self, name, array):
        self.initializers.append(numpy_helper.from_array(array, name))
        return name

    def node(self, op, inputs, **attributes):
        out = self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, **attributes))
        return out

    def conv(self, x, cin, cout, kernel=3, dilation=1, gain=1.0):
        """A convolution with its batch norm folded in, as the exported network has it."""
        fan_in = cin * kernel * kernel
        weight = self.rng.standard_normal((cout, cin, kernel, kernel), dtype=np.float32)
        weight *= np.float32(gain * np.sqrt(2.0 / fan_in))
        bias = (self.rng.standard_normal(cout, dtype=np.float32) * np.float32(0.05)).astype(np.float32)
        self.parameters += weight.size + bias.size
        base = self.name("conv")
        w = self.constant(base + ".weight", weight)
        b = self.constant(base + ".bias", bias)
        pad = dilation * (kernel // 2)
        return self.node("Conv", [x, w, b], kernel_shape=[kernel, kernel], pads=[pad] * 4,
                         dilations=[dilation, dilation], strides=[1, 1])

    def rebnconv(self, x, cin, cout, dilation=1, gain=1.0):
        return self.node("Relu", [self.conv(x, cin, cout, 3, dilation, gain)])

    def pool(self, x):
        return self.node("MaxPool", [x], kernel_shape=[2, 2], strides=[2, 2], ceil_mode=1)

    def cat(self, *xs):
        return self.node("Concat", list(xs), axis=1)

    def upsample(self, x, channels, size):
        """Bilinear resize to a sibling's size, as the network's upsample without aligned corners exports."""
        sizes = self.constant(self.name("resize.sizes"), np.array([1, channels, size, size], np.int64))
        return self.node("Resize", [x, self.roi, self.scales, sizes], mode="linear",
                         coordinate_transformation_mode="pytorch_half_pixel", nearest_mode="floor",
                         cubic_coeff_a=-0.75)


def rsu(g, x, height, cin, size):
    """Residual U-block RSU-<height>: an encoder of height-1 levels halving the size, a dilated bottom, a decoder."""
    hxin = g.rebnconv(x, cin, OUT)
    levels = [g.rebnconv(hxin, OUT, MID)]
    sizes = [size]
    for _ in range(height - 2):
        sizes.append(sizes[-1] // 2 + sizes[-1] % 2)
        levels.append(g.rebnconv(g.pool(levels[-1]), MID, MID))
    hx = g.rebnconv(levels[-1], MID, MID, dilation=2)
    for level in range(height - 2, 0, -1):
        hx = g.rebnconv(g.cat(hx, levels[level]), 2 * MID, MID)
        hx = g.upsample(hx, MID, sizes[level - 1])
    # The last convolution of the residual branch starts small so the eleven blocks' sums do not saturate.
    hx = g.rebnconv(g.cat(hx, levels[0]), 2 * MID, OUT, gain=0.5)
    return g.node("Add", [hx, hxin])


def rsu4f(g, x, cin):
    """RSU-4F: the same block with dilations 1, 2, 4, 8 in place of pooling, for the smallest sizes."""
    hxin = g.rebnconv(x, cin, OUT)
    hx1 = g.rebnconv(hxin, OUT, MID)
    hx2 = g.rebnconv(hx1, MID, MID, dilation=2)
    hx3 = g.rebnconv(hx2, MID, MID, dilation=4)
    hx4 = g.rebnconv(hx3, MID, MID, dilation=8)
    hx3d = g.rebnconv(g.cat(hx4, hx3), 2 * MID, MID, dilation=4)
    hx2d = g.rebnconv(g.cat(hx3d, hx2), 2 * MID, MID, dilation=2)
    hx1d = g.rebnconv(g.cat(hx2d, hx1), 2 * MID, OUT, gain=0.5)
    return g.node("Add", [hx1d, hxin])


def build(seed):
    g = Graph(seed)
    x = "input.1"
    sizes = [SIZE]
    for _ in range(5):
        sizes.append(sizes[-1] // 2 + sizes[-1] % 2)

    hx1 = rsu(g, x, 7, 3, sizes[0])
    hx2 = rsu(g, g.pool(hx1), 6, OUT, sizes[1])
    hx3 = rsu(g, g.pool(hx2), 5, OUT, sizes[2])
    hx4 = rsu(g, g.pool(hx3), 4, OUT, sizes[3])
    hx5 = rsu4f(g, g.pool(hx4), OUT)
    hx6 = rsu4f(g, g.pool(hx5), OUT)

    hx5d = rsu4f(g, g.cat(g.upsample(hx6, OUT, sizes[4]), hx5), 2 * OUT)
    hx4d = rsu(g, g.cat(g.upsample(hx5d, OUT, sizes[3]), hx4), 4, 2 * OUT, sizes[3])
    hx3d = rsu(g, g.cat(g.upsample(hx4d, OUT, sizes[2]), hx3), 5, 2 * OUT, sizes[2])
    hx2d = rsu(g, g.cat(g.upsample(hx3d, OUT, sizes[1]), hx2), 6, 2 * OUT, sizes[1])
    hx1d = rsu(g, g.cat(g.upsample(hx2d, OUT, sizes[0]), hx1), 7, 2 * OUT, sizes[0])

    # Side and fused convolutions start small, so the maps spread over the sigmoid's range instead of sticking at 0 or 1.
    sides = [g.conv(hx1d, OUT, 1, gain=0.25)]
    for hx in [hx2d, hx3d, hx4d, hx5d, hx6]:
        sides.append(g.upsample(g.conv(hx, OUT, 1, gain=0.25), 1, SIZE))
    fused = g.conv(g.cat(*sides), 6, 1, kernel=1, gain=0.5)

    outputs = []
    for i, logit in enumerate([fused] + sides):
        name = f"d{i}"
        g.nodes.append(helper.make_node("Sigmoid", [logit], [name], name=f"sigmoid_{name}"))
        # The exported network declares the fused map and the first side map with their size, the rest symbolic.
        shape = [1, 1, SIZE, SIZE] if i < 2 else [1, 1, f"{name}_height", f"{name}_width"]
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, shape))

    graph = helper.make_graph(g.nodes, "u2netp", [helper.make_tensor_value_info(x, TensorProto.FLOAT, [1, 3, SIZE, SIZE])],
                              outputs, g.initializers)
    model = helper.make_model(graph, producer_name="tesvo make_u2netp", producer_version="1",
                              opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    model.doc_string = __doc__.split("\n\n")[0]
    helper.set_model_props(model, {MARKER_KEY: MARKER_VALUE, "seed": str(seed)})
    onnx.checker.check_model(model)
    return model, g.parameters


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=20260101)
    parser.add_argument("--out", default="-", help="file to write; - for standard output")
    args = parser.parse_args()
    model, parameters = build(args.seed)
    data = model.SerializeToString()
    if args.out == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(args.out, "wb") as f:
            f.write(data)
    print(f"u2netp stand-in: {parameters:,} parameters, {len(data):,} bytes, seed {args.seed}", file=sys.stderr)


if __name__ == "__main__":
    main()
