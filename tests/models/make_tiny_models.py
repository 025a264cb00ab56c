#!/usr/bin/python3
"""Writes the tiny ONNX model folders the tests run, into the folder given as the only argument.

Every network reduces its image to the mean of each colour channel (r, g, b in 0..1) and maps
those three numbers linearly onto its outputs, so outputs depend on the pixels (nothing can be
folded away) and a test picks them with the colour it paints:

  contract/<variant>/<Folder>.mlmodelc  the five model contracts, "good" holding all five;
                                        the other variants hold one broken or odd model each
  ml/<name>                             models for the runtime's own tests
  face/<variant>/FaceRecognizer.mlmodelc  the face embedder's model, "good" and broken ones
  bench/<name>                          a convolutional network of a realistic cost

Deterministic: the same script writes the same bytes.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper
from onnx import numpy_helper as nh

OPSET = [helper.make_opsetid("", 13)]


def value(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def save(folder, graph, manifest=None):
    os.makedirs(folder, exist_ok=True)
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="veltrim-tests")
    onnx.checker.check_model(model)
    with open(os.path.join(folder, "model.onnx"), "wb") as f:
        f.write(model.SerializeToString())
    path = os.path.join(folder, "model.json")
    if manifest is not None:
        with open(path, "w") as f:
            json.dump(manifest, f, indent=2, sort_keys=True)


class Linear:
    """out = reshape(W . (r, g, b) + bias, shape), W[k] being the weights of output element k."""

    def __init__(self, count, channels=3):
        self.w = np.zeros((count, channels), np.float32)
        self.b = np.zeros(count, np.float32)

    def set(self, k, r=0.0, g=0.0, b=0.0, bias=0.0):
        self.w[k] = (r, g, b)
        self.b[k] = bias


class GraphBuilder:
    def __init__(self, input_name, input_shape, mean_axes=(2, 3)):
        self.inputs = [value(input_name, input_shape)]
        self.nodes = [helper.make_node("ReduceMean", [input_name], ["rgb"], axes=list(mean_axes), keepdims=0)]
        self.weights = []
        self.outputs = []

    def head(self, name, linear, shape):
        k = len(self.outputs)
        self.weights += [nh.from_array(linear.w, f"w{k}"), nh.from_array(linear.b, f"b{k}"),
                         nh.from_array(np.array(shape, np.int64), f"s{k}")]
        self.nodes += [helper.make_node("Gemm", ["rgb", f"w{k}", f"b{k}"], [f"flat{k}"], transB=1),
                       helper.make_node("Reshape", [f"flat{k}", f"s{k}"], [name])]
        self.outputs.append(value(name, shape))

    def graph(self, name):
        return helper.make_graph(self.nodes, name, self.inputs, self.outputs, self.weights)


def image_input(name, width, height, extra=None):
    desc = {"name": name, "kind": "image", "width": width, "height": height, "channelOrder": "RGB",
            "layout": "NCHW", "scale": 1.0 / 255.0}
    desc.update(extra or {})
    return desc


# ---------------------------------------------------------------- SportsDetector.mlmodelc
# Rows (score column, score per channel mean, box cx, cy, w, h as fractions of the 640 input).
DETECTOR_ROWS = [
    (0, dict(r=0.9), (0.5, 0.5, 0.2, 0.6)),      # person
    (56, dict(r=0.5), (0.2, 0.7, 0.1, 0.1)),     # chair
    (32, dict(g=0.5), (0.5, 0.5, 0.05, 0.05)),   # sports ball, seen through the green channel
    (0, dict(r=0.27), (0.8, 0.5, 0.1, 0.3)),     # person below its class threshold
    (13, dict(b=0.3), (0.5, 0.9, 0.3, 0.1)),     # bench
    (0, dict(r=0.9), (0.3, 0.3, 0.003, 0.2)),    # person too thin to keep
]


def detector(folder, classes=80, coordinates_shape=None, image_name="image", manifest_outputs=None,
             family=None):
    n = len(DETECTOR_ROWS)
    conf = Linear(n * classes)
    coords = Linear(n * 4)
    for i, (column, weights, box) in enumerate(DETECTOR_ROWS):
        if column < classes:
            conf.set(i * classes + column, **weights)
        for j in range(4):
            coords.set(i * 4 + j, bias=box[j])
    g = GraphBuilder(image_name, [1, 3, 640, 640])
    g.head("confidence", conf, [n, classes])
    g.head("coordinates", coords, coordinates_shape or [n, 4])
    manifest = {"inputs": [image_input(image_name, 640, 640),
                           {"name": "confidenceThreshold", "kind": "scalar"},
                           {"name": "iouThreshold", "kind": "scalar"}]}
    if manifest_outputs is not None:
        manifest["outputs"] = manifest_outputs
    if family:
        manifest["family"] = family
    save(folder, g.graph("detector"), manifest)


# ---------------------------------------------------------------- SportsPose.mlmodelc
# Candidates (score per channel mean, box cx, cy, w, h in letterbox pixels); joints laid out
# around the box, each with confidence 0.8.
POSE_CANDIDATES = [
    (dict(r=0.9), (320, 320, 100, 300)),
    (dict(r=0.8), (325, 322, 100, 300)),  # a duplicate of the first, dropped by the suppression
    (dict(r=0.6), (100, 320, 80, 240)),
    (dict(r=0.2), (500, 320, 80, 240)),   # below the person threshold
]


def pose(folder, channels=56, rank3=True, image_kind="image", family=None):
    n = len(POSE_CANDIDATES)
    lin = Linear(channels * n)
    for i, (weights, (cx, cy, w, h)) in enumerate(POSE_CANDIDATES):
        def put(c, **kw):
            if c < channels:
                lin.set(c * n + i, **kw)
        put(0, bias=cx)
        put(1, bias=cy)
        put(2, bias=w)
        put(3, bias=h)
        put(4, **weights)
        for k in range(17):
            put(5 + 3 * k, bias=cx - w / 2 + w * (k % 3) / 2)
            put(6 + 3 * k, bias=cy - h / 2 + h * k / 16)
            put(7 + 3 * k, bias=0.8)
    g = GraphBuilder("image", [1, 3, 640, 640])
    g.head("predictions", lin, [1, channels, n] if rank3 else [channels, n])
    inputs = [image_input("image", 640, 640)]
    if image_kind != "image":
        inputs = [{"name": "image", "kind": image_kind}]
    manifest = {"inputs": inputs}
    if family:
        manifest["family"] = family
    save(folder, g.graph("pose"), manifest)


# ---------------------------------------------------------------- FaceMeshBlendshapes.mlmodelc
def mesh_landmarks():
    pts = {i: (128.0, 128.0) for i in range(478)}
    # right eye (the image's left), corners 33 and 133, lids 159/145, 160/144, 158/153
    pts.update({33: (78, 112), 133: (118, 112), 159: (98, 104), 145: (98, 120), 160: (90, 105), 144: (90, 119),
                158: (106, 105), 153: (106, 119)})
    for i in (7, 163, 154, 155, 173, 157, 161, 246):
        pts[i] = (98, 112)
    # left eye, corners 362 and 263
    pts.update({362: (138, 112), 263: (178, 112), 386: (158, 104), 374: (158, 120), 385: (150, 105), 380: (150, 119),
                387: (166, 105), 373: (166, 119)})
    for i in (382, 381, 390, 249, 466, 388, 384, 398):
        pts[i] = (158, 112)
    # inner mouth, corners 78 and 308
    pts.update({78: (100, 180), 308: (156, 180), 13: (128, 170), 14: (128, 190), 82: (115, 172), 87: (115, 188),
                312: (141, 172), 317: (141, 188)})
    return pts


def face_mesh(folder, landmark_count=1434, image_name="image"):
    g = GraphBuilder(image_name, [1, 3, 256, 256])
    presence = Linear(1)
    presence.set(0, g=1.0)  # the face is "present" as much as the crop is green
    g.head("presence", presence, [1, 1])
    shapes = Linear(52)
    for index, weights in {9: dict(g=0.8), 10: dict(g=0.6), 11: dict(bias=0.5), 12: dict(bias=0.2), 13: dict(bias=0.1),
                           19: dict(bias=0.3), 20: dict(bias=0.2), 25: dict(g=0.5), 30: dict(bias=0.1),
                           31: dict(bias=0.4), 32: dict(bias=-0.2), 38: dict(bias=0.25), 44: dict(g=1.3),
                           45: dict(g=0.9)}.items():
        shapes.set(index, **weights)
    g.head("blendshapes", shapes, [1, 52])
    marks = Linear(landmark_count)
    pts = mesh_landmarks()
    for i in range(478):
        for j, v in enumerate((pts[i][0], pts[i][1], 0.0)):
            if 3 * i + j < landmark_count:
                marks.set(3 * i + j, bias=v)
    g.head("landmarks", marks, [1, landmark_count])
    save(folder, g.graph("face_mesh"), {"inputs": [image_input(image_name, 256, 256)]})


# ---------------------------------------------------------------- EyeStateOCEC.mlmodelc
def ocec(folder):
    g = GraphBuilder("eye_image", [1, 3, 24, 40])
    prob = Linear(1)
    prob.set(0, r=1.0)  # an eye is "open" as much as its crop is red
    g.head("prob_open", prob, [1, 1])
    save(folder, g.graph("ocec"))  # no manifest: the graph alone describes the input


# ---------------------------------------------------------------- FaceExpression.mlmodelc
def expression(folder, count=10):
    g = GraphBuilder("face_image", [1, 3, 224, 224])
    scores = Linear(count)
    for index, weights in {4: dict(g=6.0), 5: dict(b=6.0), 7: dict(r=6.0), 8: dict(g=4.0, b=-4.0)}.items():
        if index < count:
            scores.set(index, **weights)
    g.head("scores", scores, [1, count])
    save(folder, g.graph("expression"), {"inputs": [image_input("face_image", 224, 224)]})


def corrupt(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "model.onnx"), "wb") as f:
        f.write(b"\x08\x07\x12\x04not an onnx model at all" * 4)


def contract(root):
    good = os.path.join(root, "good")
    detector(os.path.join(good, "SportsDetector.mlmodelc"))
    pose(os.path.join(good, "SportsPose.mlmodelc"))
    face_mesh(os.path.join(good, "FaceMeshBlendshapes.mlmodelc"))
    ocec(os.path.join(good, "EyeStateOCEC.mlmodelc"))
    expression(os.path.join(good, "FaceExpression.mlmodelc"))

    def at(variant, name):
        return os.path.join(root, variant, name)

    det = "SportsDetector.mlmodelc"
    detector(at("det_wrong_rank", det), coordinates_shape=[len(DETECTOR_ROWS) * 4])
    detector(at("det_few_classes", det), classes=50)
    detector(at("det_unusable_input", det), image_name="images")
    detector(at("det_missing_output", det), manifest_outputs=[{"name": "confidence"}])
    detector(at("det_empty", det), family="test-empty")
    corrupt(at("det_corrupt", det))
    p = "SportsPose.mlmodelc"
    pose(at("pose_few_channels", p), channels=55)
    pose(at("pose_wrong_rank", p), rank3=False)
    pose(at("pose_unusable_input", p), image_kind="multiArray")
    pose(at("pose_empty", p), family="test-empty")
    face_mesh(at("mesh_short_landmarks", "FaceMeshBlendshapes.mlmodelc"), landmark_count=1433)
    face_mesh(at("mesh_unusable_input", "FaceMeshBlendshapes.mlmodelc"), image_name="img")
    corrupt(at("ocec_corrupt", "EyeStateOCEC.mlmodelc"))
    expression(at("expr_nine", "FaceExpression.mlmodelc"), count=9)
    expression(at("expr_seven", "FaceExpression.mlmodelc"), count=7)


# ---------------------------------------------------------------- FaceRecognizer.mlmodelc
# An embedding of 8 numbers from the face's mean colour: faces painted alike embed alike, and no
# two of these weights make a vector parallel to another for the grey levels the tests paint.
FACE_EMBEDDING = [dict(r=1.0), dict(g=1.0), dict(b=1.0), dict(r=0.5, g=-0.5), dict(g=0.5, b=-0.5),
                  dict(bias=0.25), dict(r=-0.3, b=0.3, bias=0.1), dict(bias=-0.2)]


def face_recognizer(folder, image_kind="image"):
    lin = Linear(len(FACE_EMBEDDING))
    for k, weights in enumerate(FACE_EMBEDDING):
        lin.set(k, **weights)
    g = GraphBuilder("data", [1, 3, 112, 112])
    g.head("fc1", lin, [1, len(FACE_EMBEDDING)])
    inputs = [image_input("data", 112, 112)] if image_kind == "image" else [{"name": "data", "kind": image_kind}]
    save(folder, g.graph("face_recognizer"), {"inputs": inputs})


def face_models(root):
    name = "FaceRecognizer.mlmodelc"
    face_recognizer(os.path.join(root, "good", name))
    face_recognizer(os.path.join(root, "no_image_input", name), image_kind="multiArray")
    corrupt(os.path.join(root, "corrupt", name))


def runtime_models(root):
    # "mean": the channel means of a 12 x 16 (wide x high) image, described by the graph alone.
    g = GraphBuilder("image", [1, 3, 16, 12])
    ident = Linear(3)
    for c in range(3):
        ident.w[c, c] = 1.0
    g.head("mean", ident, [1, 3])
    save(os.path.join(root, "mean_nchw"), g.graph("mean"))

    g = GraphBuilder("image", [1, 16, 12, 3], mean_axes=(1, 2))
    g.head("mean", ident, [1, 3])
    save(os.path.join(root, "mean_nhwc"), g.graph("mean"))

    g = GraphBuilder("gray", [1, 1, 16, 12])
    one = Linear(1, channels=1)
    one.w[0, 0] = 1.0
    g.head("mean", one, [1, 1])
    save(os.path.join(root, "mean_gray"), g.graph("mean"))

    # The same network behind a manifest: the caller's "pixels" feeds graph input "input_0" in BGR
    # order, normalised by mean and std; the output is renamed and flattened.
    g = GraphBuilder("input_0", [1, 3, 16, 12])
    g.head("raw_mean", ident, [1, 3])
    save(os.path.join(root, "mean_manifest"), g.graph("mean"), {
        "family": "identity",
        "inputs": [{"name": "pixels", "kind": "image", "tensor": "input_0", "channelOrder": "BGR",
                    "scale": 1.0, "mean": [10, 20, 30], "std": [2]},
                   {"name": "threshold", "kind": "scalar"}],
        "outputs": [{"name": "channelMeans", "source": "raw_mean", "shape": [-1]}],
    })
    save(os.path.join(root, "bad_manifest"), g.graph("mean"))
    with open(os.path.join(root, "bad_manifest", "model.json"), "w") as f:
        f.write('{"inputs": [{"name": "pixels", "kind": "picture"}]}')
    save(os.path.join(root, "unknown_family"), g.graph("mean"), {"family": "no-such-family"})
    save(os.path.join(root, "undescribed_input"), g.graph("mean"), {"inputs": [{"name": "other", "kind": "scalar"}]})
    # A family of two networks: "model.onnx" and "second.onnx", which takes 8 x 8 images.
    save(os.path.join(root, "custom_family"), g.graph("mean"), {
        "family": "test-two", "inputs": [{"name": "pixels", "tensor": "input_0", "kind": "image"},
                                         {"name": "offset", "kind": "scalar"}],
        "params": {"second": "second.onnx"}})
    small = GraphBuilder("image", [1, 3, 8, 8])
    small.head("mean", ident, [1, 3])
    model = helper.make_model(small.graph("second"), opset_imports=OPSET)
    onnx.checker.check_model(model)
    with open(os.path.join(root, "custom_family", "second.onnx"), "wb") as f:
        f.write(model.SerializeToString())
    corrupt(os.path.join(root, "corrupt"))
    os.makedirs(os.path.join(root, "empty_folder"), exist_ok=True)


def bench_models(root):
    # A convolutional network on a 640 x 640 image of about 3 GFLOP, a small detector's cost, for
    # the concurrency benchmark.
    rng = np.random.default_rng(7)
    nodes, weights = [], []
    prev, channels = "image", 3
    for k, (out, stride) in enumerate(((16, 2), (32, 2), (32, 1), (32, 1), (32, 1), (32, 1), (64, 2), (64, 2))):
        w = (rng.standard_normal((out, channels, 3, 3)) * 0.1).astype(np.float32)
        weights += [nh.from_array(w, f"cw{k}"), nh.from_array(np.zeros(out, np.float32), f"cb{k}")]
        nodes += [helper.make_node("Conv", [prev, f"cw{k}", f"cb{k}"], [f"c{k}"], kernel_shape=[3, 3],
                                   pads=[1, 1, 1, 1], strides=[stride, stride]),
                  helper.make_node("Relu", [f"c{k}"], [f"r{k}"])]
        prev, channels = f"r{k}", out
    nodes.append(helper.make_node("ReduceMean", [prev], ["features"], axes=[2, 3], keepdims=0))
    graph = helper.make_graph(nodes, "bench", [value("image", [1, 3, 640, 640])], [value("features", [1, channels])],
                              weights)
    save(os.path.join(root, "conv640"), graph)


def main():
    out = sys.argv[1]
    contract(os.path.join(out, "contract"))
    runtime_models(os.path.join(out, "ml"))
    face_models(os.path.join(out, "face"))
    bench_models(os.path.join(out, "bench"))
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("tiny models\n")


if __name__ == "__main__":
    main()
