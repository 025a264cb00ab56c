"""TensorFlow.js graph model (model.json + weight shards) to ONNX, for OpenCV 4.6 DNN.

The graph is rewritten to NCHW: TF.js graphs are NHWC, OpenCV's importer runs convolutions in
NCHW and handles a transposed graph far better than Transpose nodes around every layer. Each tensor
carries its TF shape and whether its data is stored transposed; layout-sensitive operations
(Reshape, Concat on channels, graph outputs) transpose back only where it matters.

Written against what OpenCV 4.6's importer accepts: opset 11 (its opset-10 Resize is refused), no
Clip (its opset-11 form with constant inputs is refused: Relu6 becomes 6 x HardSigmoid(x / 6)),
explicit pads, GlobalAveragePool + Flatten instead of ReduceMean, a shape in value_info for every
graph output. Only the operations of the pack's graphs are handled; any other is refused by name.
"""

import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 11

_DTYPES = {"float32": np.float32, "int32": np.int32, "bool": np.bool_}
_QUANT = {"float16": np.float16, "uint8": np.uint8, "uint16": np.uint16}


def load_tfjs(model_json_path):
    """Returns (model json, nodes in file order, {weight name: numpy array})."""
    with open(model_json_path, "r", encoding="utf-8") as f:
        model = json.load(f)
    weights = load_weights(model["weightsManifest"], os.path.dirname(model_json_path), model_json_path)
    return model, model["modelTopology"]["node"], weights


def load_weights(manifest, folder, where):
    """{weight name: numpy array} from the groups of a TF.js weights manifest and their shards in
    `folder`; `where` names the manifest in errors."""
    weights = {}
    for group in manifest:
        data = b"".join(_read(os.path.join(folder, p)) for p in group["paths"])
        offset = 0
        for desc in group["weights"]:
            shape = [int(s) for s in desc["shape"]]
            count = int(np.prod(shape)) if shape else 1
            quant = desc.get("quantization")
            stored = _QUANT[quant["dtype"]] if quant else _DTYPES[desc["dtype"]]
            size = count * np.dtype(stored).itemsize
            if offset + size > len(data):
                raise ValueError(f"{where}: weight {desc['name']} runs past the shard data")
            raw = np.frombuffer(data, dtype=stored, count=count, offset=offset)
            offset += size
            if quant and quant["dtype"] == "float16":
                value = raw.astype(np.float32)
            elif quant:
                # Affine quantisation: value = q * scale + min.
                value = raw.astype(np.float32) * np.float32(quant["scale"]) + np.float32(quant["min"])
                value = value.astype(_DTYPES[desc["dtype"]])
            else:
                value = raw.copy()
            weights[desc["name"]] = value.reshape(shape)
    return weights


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _attr(node, key, default=None):
    a = node.get("attr", {}).get(key)
    if a is None:
        return default
    if "s" in a:
        import base64
        return base64.b64decode(a["s"]).decode()
    if "b" in a:
        return bool(a["b"])
    if "i" in a:
        return int(a["i"])
    if "f" in a:
        return float(a["f"])
    if "list" in a:
        lst = a["list"]
        if "i" in lst:
            return [int(v) for v in lst["i"]]
        if "s" in lst:
            import base64
            return [base64.b64decode(v).decode() for v in lst["s"]]
        if "f" in lst:
            return [float(v) for v in lst["f"]]
        return []
    if "type" in a:
        return a["type"]
    return a


def _inline_const(node):
    """Value of a Const node whose tensor is stored in the json itself (rare; most are weights)."""
    t = node.get("attr", {}).get("value", {}).get("tensor", {})
    dims = [int(d.get("size", 0)) for d in t.get("tensorShape", {}).get("dim", [])]
    if "intVal" in t:
        return np.array([int(v) for v in t["intVal"]], dtype=np.int32).reshape(dims or [-1])
    if "floatVal" in t:
        return np.array([float(v) for v in t["floatVal"]], dtype=np.float32).reshape(dims or [-1])
    return None


class _T:
    """One converted tensor: its ONNX name, its TF shape, and whether its data is stored NCHW."""

    def __init__(self, name, shape, nchw=False):
        self.name = name
        self.shape = list(shape)
        self.nchw = nchw


NHWC_TO_NCHW = [0, 3, 1, 2]
NCHW_TO_NHWC = [0, 2, 3, 1]


class Converter:
    """desc keys:
    inputs:  [{"tf": placeholder name, "name": onnx name, "shape": NHWC shape}]
    outputs: [{"tf": tensor name, "name": onnx name, "layout": "NCHW" | "NHWC"}] (layout for rank 4;
             "centre": a vector subtracted from a 2-D output, as its last node)
    bypass:  [tf node names replaced by their first input] (shape shuffles around the input)
    """

    def __init__(self, nodes, weights, desc):
        self.desc = desc
        self.by_name = {n["name"]: n for n in nodes}
        self.weights = weights
        self.bypass = set(desc.get("bypass", []))
        self.consts = {}
        self.tensors = {}
        self.onnx_nodes = []
        self.initializers = {}
        self.counter = 0

    # ---- graph bookkeeping
    def fresh(self, base):
        self.counter += 1
        return f"{base}__{self.counter}"

    def emit(self, op, inputs, base, **attrs):
        out = self.fresh(base)
        self.onnx_nodes.append(helper.make_node(op, inputs, [out], name=out, **attrs))
        return out

    def init(self, array, base):
        name = self.fresh(base + "_const")
        self.initializers[name] = numpy_helper.from_array(np.ascontiguousarray(array), name)
        return name

    def const_value(self, ref):
        name = ref.split(":")[0] if ref.endswith(":0") else ref
        if name in self.consts:
            return self.consts[name]
        node = self.by_name.get(name)
        if node is None or node["op"] != "Const":
            return None
        value = self.weights.get(name)
        if value is None:
            value = _inline_const(node)
        if value is None:
            raise ValueError(f"constant {name} has no value")
        self.consts[name] = value
        return value

    def tensor(self, ref):
        if ref.startswith("^"):
            return None
        base = ref[:-2] if ref.endswith(":0") else ref
        if base in self.tensors:
            return self.tensors[base]
        if ":" in base:
            raise NotImplementedError(f"secondary output {ref} is not supported")
        self.convert(base)
        return self.tensors[base]

    def as_nchw(self, t):
        if t.nchw or len(t.shape) != 4:
            return t.name
        return self.emit("Transpose", [t.name], "to_nchw", perm=NHWC_TO_NCHW)

    def as_nhwc(self, t):
        if not t.nchw:
            return t.name
        return self.emit("Transpose", [t.name], "to_nhwc", perm=NCHW_TO_NHWC)

    def operand_const(self, value, like, base):
        """A constant operand of an elementwise op, laid out like tensor `like`."""
        value = np.asarray(value, dtype=np.float32)
        if value.ndim == 0 or value.size == 1:
            return self.init(value.reshape([]) if value.ndim == 0 else value.reshape([1] * value.ndim), base)
        if like.nchw:
            v = value.reshape([1] * (4 - value.ndim) + list(value.shape))
            return self.init(v.transpose(NHWC_TO_NCHW), base)
        return self.init(value, base)

    # ---- conversion
    def run(self):
        graph_inputs = []
        for inp in self.desc["inputs"]:
            shape = inp["shape"]
            onnx_shape = [shape[i] for i in NHWC_TO_NCHW] if len(shape) == 4 else shape
            graph_inputs.append(helper.make_tensor_value_info(inp["name"], TensorProto.FLOAT, onnx_shape))
            self.tensors[inp["tf"]] = _T(inp["name"], shape, nchw=len(shape) == 4)
        graph_outputs = []
        for out in self.desc["outputs"]:
            t = self.tensor(out["tf"])
            if len(t.shape) == 4 and out.get("layout", "NCHW") == "NCHW":
                src, shape = self.as_nchw(t), [t.shape[i] for i in NHWC_TO_NCHW]
            else:
                src, shape = self.as_nhwc(t), t.shape
            if out.get("centre") is not None:
                centre = np.asarray(out["centre"], dtype=np.float32)
                if len(shape) != 2 or centre.shape != (shape[1],):
                    raise ValueError(f"output {out['name']}: centre of {centre.shape[0]} values for shape {shape}")
                src = self.emit("Sub", [src, self.init(centre.reshape(1, -1), "centre")], "centre")
            self.onnx_nodes.append(helper.make_node("Identity", [src], [out["name"]], name=out["name"]))
            graph_outputs.append(helper.make_tensor_value_info(out["name"], TensorProto.FLOAT, shape))
        graph = helper.make_graph(self.onnx_nodes, self.desc.get("graph_name", "model"), graph_inputs,
                                  graph_outputs, list(self.initializers.values()))
        graph.value_info.extend(graph_outputs)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="veltrim-modelpack")
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model

    def convert(self, name):
        node = self.by_name.get(name)
        if node is None:
            raise ValueError(f"no node named {name}")
        op = node["op"]
        if name in self.bypass or op == "Identity":
            self.tensors[name] = self.tensor(node["input"][0])
            return
        if op == "Const":
            raise ValueError(f"constant {name} used as a tensor (not folded)")
        handler = getattr(self, "op_" + op.lstrip("_"), None)
        if handler is None:
            raise NotImplementedError(f"TF op {op} (node {name}) is not supported")
        self.tensors[name] = handler(node)

    # ---- convolutions
    def _fused_conv(self, node, depthwise):
        x = self.tensor(node["input"][0])
        w = self.const_value(node["input"][1])
        kh, kw = w.shape[0], w.shape[1]
        strides = _attr(node, "strides", [1, 1, 1, 1])
        dil = _attr(node, "dilations", [1, 1, 1, 1]) or [1, 1, 1, 1]
        n, h, wd, cin = x.shape
        if depthwise:
            mult = w.shape[3]
            weight = w.reshape(kh, kw, cin * mult).transpose(2, 0, 1)[:, None, :, :]
            cout, group = cin * mult, cin
        else:
            weight = w.transpose(3, 2, 0, 1)
            cout, group = w.shape[3], 1
        pads, oh, ow = self._pads(node, h, wd, kh, kw, strides[1:3], dil[1:3])
        inputs = [self.as_nchw(x), self.init(weight.astype(np.float32), "w")]
        fused = _attr(node, "fused_ops", []) or []
        extra = node["input"][2:]
        if fused and fused[0] == "BiasAdd":
            inputs.append(self.init(self.const_value(extra[0]).astype(np.float32).reshape(-1), "b"))
            fused, extra = fused[1:], extra[1:]
        out = self.emit("Conv", inputs, "conv", kernel_shape=[kh, kw], strides=strides[1:3],
                        dilations=dil[1:3], pads=pads, group=group)
        t = _T(out, [n, oh, ow, cout], nchw=True)
        for f in fused:
            if f == "Relu":
                t = _T(self.emit("Relu", [t.name], "relu"), t.shape, True)
            elif f == "Relu6":
                t = self._relu6(t)
            elif f == "Prelu":
                t = self._prelu(t, self.const_value(extra[0]))
                extra = extra[1:]
            else:
                raise NotImplementedError(f"fused op {f} in {node['name']}")
        return t

    def _pads(self, node, h, w, kh, kw, strides, dil):
        padding = _attr(node, "padding", "VALID")
        ekh, ekw = (kh - 1) * dil[0] + 1, (kw - 1) * dil[1] + 1
        if padding == "SAME":
            # TF "SAME" puts the odd pixel at the end (ONNX SAME_UPPER), written out explicitly.
            oh, ow = math.ceil(h / strides[0]), math.ceil(w / strides[1])
            th = max((oh - 1) * strides[0] + ekh - h, 0)
            tw = max((ow - 1) * strides[1] + ekw - w, 0)
            return [th // 2, tw // 2, th - th // 2, tw - tw // 2], oh, ow
        if padding == "VALID":
            return [0, 0, 0, 0], (h - ekh) // strides[0] + 1, (w - ekw) // strides[1] + 1
        raise NotImplementedError(f"padding {padding}")

    def op_FusedConv2D(self, node):
        return self._fused_conv(node, depthwise=False)

    def op_Conv2D(self, node):
        return self._fused_conv(node, depthwise=False)

    def op_DepthwiseConv2dNative(self, node):
        return self._fused_conv(node, depthwise=True)

    def op_FusedDepthwiseConv2dNative(self, node):
        return self._fused_conv(node, depthwise=True)

    # ---- activations
    def _unary(self, node, op, **attrs):
        x = self.tensor(node["input"][0])
        return _T(self.emit(op, [x.name], op.lower(), **attrs), x.shape, x.nchw)

    def op_Relu(self, node):
        return self._unary(node, "Relu")

    def _relu6(self, x):
        h = self.emit("HardSigmoid", [x.name], "relu6", alpha=1.0 / 6.0, beta=0.0)
        return _T(self.emit("Mul", [h, self.init(np.array(6.0, dtype=np.float32), "six")], "relu6"), x.shape, x.nchw)

    def op_Relu6(self, node):
        return self._relu6(self.tensor(node["input"][0]))

    def op_Sigmoid(self, node):
        return self._unary(node, "Sigmoid")

    def _prelu(self, x, alpha):
        alpha = np.asarray(alpha, dtype=np.float32).reshape(-1)
        slope = alpha.reshape(-1, 1, 1) if x.nchw else alpha
        return _T(self.emit("PRelu", [x.name, self.init(slope, "alpha")], "prelu"), x.shape, x.nchw)

    def op_Prelu(self, node):
        return self._prelu(self.tensor(node["input"][0]), self.const_value(node["input"][1]))

    def op_Softmax(self, node):
        x = self.tensor(node["input"][0])
        if len(x.shape) != 2:
            raise NotImplementedError("Softmax is supported on 2-D tensors only")
        return _T(self.emit("Softmax", [x.name], "softmax", axis=1), x.shape)

    # ---- elementwise
    def _binary(self, node, op):
        a_ref, b_ref = node["input"][0], node["input"][1]
        ca, cb = self.const_value(a_ref), self.const_value(b_ref)
        if ca is not None and cb is not None:
            raise ValueError(f"{node['name']}: both operands constant (fold it first)")
        if ca is not None and op in ("Add", "Mul"):
            a_ref, b_ref, ca, cb = b_ref, a_ref, cb, ca
        if cb is not None:
            x = self.tensor(a_ref)
            shape = list(np.broadcast_shapes(tuple(x.shape), tuple(np.shape(cb))))
            if len(shape) != len(x.shape) and x.nchw:
                raise NotImplementedError(f"{node['name']}: constant widens a transposed tensor")
            return _T(self.emit(op, [x.name, self.operand_const(cb, x, "k")], op.lower()), shape, x.nchw)
        if ca is not None:
            x = self.tensor(b_ref)
            shape = list(np.broadcast_shapes(tuple(x.shape), tuple(np.shape(ca))))
            return _T(self.emit(op, [self.operand_const(ca, x, "k"), x.name], op.lower()), shape, x.nchw)
        a, b = self.tensor(a_ref), self.tensor(b_ref)
        shape = list(np.broadcast_shapes(tuple(a.shape), tuple(b.shape)))
        if len(a.shape) == 4 and len(b.shape) == 4:
            names, nchw = [self.as_nchw(a), self.as_nchw(b)], True
        elif a.nchw or b.nchw:
            names, nchw = [self.as_nhwc(a), self.as_nhwc(b)], False
        else:
            names, nchw = [a.name, b.name], False
        return _T(self.emit(op, names, op.lower()), shape, nchw)

    def op_Add(self, node):
        return self._binary(node, "Add")

    def op_AddV2(self, node):
        return self._binary(node, "Add")

    def op_Sub(self, node):
        return self._binary(node, "Sub")

    def op_Mul(self, node):
        return self._binary(node, "Mul")

    def _clamp_side(self, node, upper):
        """Minimum or Maximum of a tensor and a constant, in Relu and Sub (OpenCV 4.6 has no Min or
        Max with a constant): min(x, c) = c - relu(c - x), max(x, c) = c + relu(x - c)."""
        refs = node["input"][:2]
        c = self.const_value(refs[1])
        x_ref = refs[0]
        if c is None:
            c, x_ref = self.const_value(refs[0]), refs[1]
        if c is None or self.const_value(x_ref) is not None:
            raise NotImplementedError(f"{node['name']}: {node['op']} needs one constant operand")
        x = self.tensor(x_ref)
        k = self.operand_const(np.asarray(c, dtype=np.float32), x, "k")
        if upper:
            gap = self.emit("Relu", [self.emit("Sub", [k, x.name], "min_gap")], "min_relu")
            return _T(self.emit("Sub", [k, gap], "min"), x.shape, x.nchw)
        gap = self.emit("Relu", [self.emit("Sub", [x.name, k], "max_gap")], "max_relu")
        return _T(self.emit("Add", [k, gap], "max"), x.shape, x.nchw)

    def op_Minimum(self, node):
        return self._clamp_side(node, upper=True)

    def op_Maximum(self, node):
        return self._clamp_side(node, upper=False)

    # ---- pooling, padding, resizing
    def _pool(self, node, op):
        x = self.tensor(node["input"][0])
        k = _attr(node, "ksize")
        s = _attr(node, "strides")
        n, h, w, c = x.shape
        pads, oh, ow = self._pads(node, h, w, k[1], k[2], s[1:3], [1, 1])
        out = self.emit(op, [self.as_nchw(x)], op.lower(), kernel_shape=k[1:3], strides=s[1:3], pads=pads)
        return _T(out, [n, oh, ow, c], True)

    def op_MaxPool(self, node):
        return self._pool(node, "MaxPool")

    def op_Mean(self, node):
        x = self.tensor(node["input"][0])
        axes = sorted(int(a) % 4 for a in np.asarray(self.const_value(node["input"][1])).reshape(-1))
        if len(x.shape) != 4 or axes != [1, 2]:
            raise NotImplementedError(f"Mean over {axes} of rank {len(x.shape)}")
        n, _, _, c = x.shape
        # ReduceMean over the spatial axes comes out of OpenCV 4.6 with a wrong shape.
        pooled = self.emit("GlobalAveragePool", [self.as_nchw(x)], "gap")
        if _attr(node, "keep_dims", False):
            return _T(pooled, [n, 1, 1, c], True)
        return _T(self.emit("Flatten", [pooled], "flatten", axis=1), [n, c])

    def op_Pad(self, node):
        x = self.tensor(node["input"][0])
        p = np.asarray(self.const_value(node["input"][1])).reshape(-1, 2)
        if x.nchw:
            order = NHWC_TO_NCHW
            pads = [int(p[i][0]) for i in order] + [int(p[i][1]) for i in order]
        else:
            pads = [int(v) for v in p[:, 0]] + [int(v) for v in p[:, 1]]
        shape = [d + int(a) + int(b) for d, (a, b) in zip(x.shape, p)]
        out = self.emit("Pad", [x.name, self.init(np.array(pads, dtype=np.int64), "pads")], "pad", mode="constant")
        return _T(out, shape, x.nchw)

    def op_ResizeBilinear(self, node):
        if _attr(node, "align_corners", False):
            raise NotImplementedError(f"{node['name']}: corner-aligned resizing is not supported")
        mode = "half_pixel" if _attr(node, "half_pixel_centers", False) else "asymmetric"
        x = self.tensor(node["input"][0])
        oh, ow = [int(v) for v in np.asarray(self.const_value(node["input"][1])).reshape(-1)]
        n, h, w, c = x.shape
        roi = self.init(np.zeros([0], dtype=np.float32), "roi")
        scales = self.init(np.array([1, 1, oh / h, ow / w], dtype=np.float32), "scales")
        out = self.emit("Resize", [self.as_nchw(x), roi, scales], "resize", mode="linear",
                        coordinate_transformation_mode=mode)
        return _T(out, [n, oh, ow, c], True)

    # ---- shapes
    def op_Reshape(self, node):
        x = self.tensor(node["input"][0])
        target = [int(v) for v in np.asarray(self.const_value(node["input"][1])).reshape(-1)]
        total = int(np.prod(x.shape))
        if -1 in target:
            known = int(np.prod([d for d in target if d != -1]))
            target[target.index(-1)] = total // known
        if int(np.prod(target)) != total:
            raise ValueError(f"{node['name']}: cannot reshape {x.shape} to {target}")
        # A 1x1 spatial map has the same element order in both layouts.
        src = x.name if (x.nchw and x.shape[1] == 1 and x.shape[2] == 1) else self.as_nhwc(x)
        out = self.emit("Reshape", [src, self.init(np.array(target, dtype=np.int64), "shape")], "reshape")
        return _T(out, target)

    def op_ConcatV2(self, node):
        refs = node["input"][:-1]
        axis = int(np.asarray(self.const_value(node["input"][-1])).reshape(-1)[0])
        parts = [self.tensor(r) for r in refs]
        rank = len(parts[0].shape)
        axis %= rank
        shape = list(parts[0].shape)
        shape[axis] = sum(p.shape[axis] for p in parts)
        if rank == 4:
            names = [self.as_nchw(p) for p in parts]
            return _T(self.emit("Concat", names, "concat", axis=NHWC_TO_NCHW.index(axis)), shape, True)
        return _T(self.emit("Concat", [self.as_nhwc(p) for p in parts], "concat", axis=axis), shape)

def convert(model_json_path, desc):
    # Tensors are converted depth-first from the outputs; deep graphs need a deep stack.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))
    _, nodes, weights = load_tfjs(model_json_path)
    return Converter(nodes, weights, desc).run()
