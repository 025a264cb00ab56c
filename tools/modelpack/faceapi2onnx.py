"""face-api's face descriptor network (a ResNet-29 of the dlib kind, 150 x 150 in, 128 out) to ONNX.

The package ships only the weights (a TF.js weights manifest and its shard); the layers are its
source code (src/faceRecognitionNet), written out here layer for layer:

    conv 7x7 / 2 valid -> max pool 3 / 2 valid -> residual x3 (32) -> down + x3 (64)
    -> down + x2 (128) -> down + x2 (256) -> down (256) -> spatial mean -> fully connected (128)

Each conv layer is conv + bias, then a per-channel scale layer (x * weights + biases), then Relu
except in the second conv of a residual block; the scale is folded into the conv here. A
down block's shortcut is a 2 x 2 average pool of its input with zero channels appended; when the
strided valid conv comes out one pixel smaller than the pool, a zero row and column are appended
to the conv's output at the bottom and right, as the package does.

The input is the network's normalised tensor, NCHW: (RGB - the package's mean RGB) / 255; the
model folder's manifest says so. An optional fixed vector is subtracted from the output.
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tfjs2onnx

OPSET = 11
SIZE = 150
# The package's normalisation: (RGB - mean) / 255.
MEAN_RGB = [122.782, 117.001, 104.298]
DESCRIPTOR = 128

# Residual blocks in order: (weight prefix, down-sampling).
BLOCKS = ([("conv32_%d" % i, False) for i in (1, 2, 3)]
          + [("conv64_down", True)] + [("conv64_%d" % i, False) for i in (1, 2, 3)]
          + [("conv128_down", True)] + [("conv128_%d" % i, False) for i in (1, 2)]
          + [("conv256_down", True)] + [("conv256_%d" % i, False) for i in (1, 2)]
          + [("conv256_down_out", True)])


class _Graph:
    def __init__(self, weights):
        self.weights = weights
        self.nodes = []
        self.inits = []
        self.counter = 0

    def name(self, base):
        self.counter += 1
        return f"{base}__{self.counter}"

    def emit(self, op, inputs, base, **attrs):
        out = self.name(base)
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, **attrs))
        return out

    def const(self, array, base):
        name = self.name(base)
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def weight(self, key):
        if key not in self.weights:
            raise ValueError(f"face descriptor weights: no {key}")
        return np.asarray(self.weights[key], dtype=np.float32)

    def conv_layer(self, x, size, prefix, stride, relu, padding):
        """conv + bias, scale layer folded in; `size` is the input's side, returns (tensor, side)."""
        f = self.weight(prefix + "/conv/filters")  # HWIO
        b = self.weight(prefix + "/conv/bias")
        s = self.weight(prefix + "/scale/weights")
        t = self.weight(prefix + "/scale/biases")
        k = f.shape[0]
        w = f.transpose(3, 2, 0, 1) * s[:, None, None, None]
        bias = b * s + t
        if padding == "same":
            out_size = -(-size // stride)
            total = max((out_size - 1) * stride + k - size, 0)
            pads = [total // 2, total // 2, total - total // 2, total - total // 2]
        else:
            out_size = (size - k) // stride + 1
            pads = [0, 0, 0, 0]
        y = self.emit("Conv", [x, self.const(w.astype(np.float32), "w"), self.const(bias.astype(np.float32), "b")],
                      "conv", kernel_shape=[k, k], strides=[stride, stride], pads=pads)
        if relu:
            y = self.emit("Relu", [y], "relu")
        return y, out_size, f.shape[3]

    def residual(self, x, size, channels, prefix, down):
        y, out_size, out_channels = self.conv_layer(x, size, prefix + "/conv1", 2 if down else 1, True,
                                                    "valid" if down else "same")
        y, _, _ = self.conv_layer(y, out_size, prefix + "/conv2", 1, False, "same")
        shortcut = x
        if down:
            shortcut = self.emit("AveragePool", [x], "pool", kernel_shape=[2, 2], strides=[2, 2], pads=[0, 0, 0, 0])
            pooled = size // 2
            if pooled != out_size:
                if pooled != out_size + 1:
                    raise ValueError(f"{prefix}: conv gives {out_size}, pool {pooled}")
                y = self.emit("Pad", [y, self.const(np.array([0, 0, 0, 0, 0, 0, 1, 1], dtype=np.int64), "pads")],
                              "pad", mode="constant")
                out_size = pooled
            if out_channels != channels:
                extra = out_channels - channels
                shortcut = self.emit("Pad", [shortcut, self.const(np.array([0, 0, 0, 0, 0, extra, 0, 0],
                                                                             dtype=np.int64), "pads")],
                                     "pad", mode="constant")
        y = self.emit("Add", [y, shortcut], "add")
        return self.emit("Relu", [y], "relu"), out_size, out_channels


def convert(manifest_path, desc):
    """desc: {"input": onnx name, "output": onnx name, "centre": optional list of 128 numbers}."""
    import json
    import os
    with open(manifest_path, "r", encoding="utf-8") as f:
        manifest = json.load(f)
    weights = tfjs2onnx.load_weights(manifest, os.path.dirname(manifest_path), manifest_path)
    g = _Graph(weights)
    x, size, channels = g.conv_layer(desc["input"], SIZE, "conv32_down", 2, True, "valid")
    x = g.emit("MaxPool", [x], "maxpool", kernel_shape=[3, 3], strides=[2, 2], pads=[0, 0, 0, 0])
    size = (size - 3) // 2 + 1
    for prefix, down in BLOCKS:
        x, size, channels = g.residual(x, size, channels, prefix, down)
    x = g.emit("GlobalAveragePool", [x], "gap")
    fc = g.weight("fc")  # [256, 128]: descriptor = mean @ fc
    if fc.shape != (channels, DESCRIPTOR):
        raise ValueError(f"face descriptor weights: fc is {fc.shape}")
    # The fully connected layer as a 1 x 1 conv on the pooled map: the form OpenCV imports best.
    x = g.emit("Conv", [x, g.const(fc.T.reshape(DESCRIPTOR, channels, 1, 1).copy(), "fc")], "fc", kernel_shape=[1, 1])
    x = g.emit("Flatten", [x], "flatten", axis=1)
    if desc.get("centre") is not None:
        centre = np.asarray(desc["centre"], dtype=np.float32).reshape(1, DESCRIPTOR)
        x = g.emit("Sub", [x, g.const(centre, "centre")], "centre")
    g.nodes.append(helper.make_node("Identity", [x], [desc["output"]], name=desc["output"]))
    inputs = [helper.make_tensor_value_info(desc["input"], TensorProto.FLOAT, [1, 3, SIZE, SIZE])]
    outputs = [helper.make_tensor_value_info(desc["output"], TensorProto.FLOAT, [1, DESCRIPTOR])]
    graph = helper.make_graph(g.nodes, "face_descriptor", inputs, outputs, g.inits)
    graph.value_info.extend(outputs)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="veltrim-modelpack")
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model
