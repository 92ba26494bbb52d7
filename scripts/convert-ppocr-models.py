#!/usr/bin/python3
"""Rewrites the PP-OCRv4 detection and recognition models into forms OpenCV 4.6's ONNX importer
loads, without changing what they compute.

    convert-ppocr-models.py SOURCE_DIR OUTPUT_DIR

SOURCE_DIR holds ch_PP-OCRv4_det_infer.onnx, ch_PP-OCRv4_rec_infer.onnx and ppocr_keys_v1.txt;
OUTPUT_DIR receives det.onnx, rec.onnx and keys.txt.

Detection: the three-input Clip nodes (opset 11) become the single-input form with min/max
attributes. Recognition (any input width, batch 1): every Reshape whose target is computed from
Shape/Slice/Concat chains gets a constant target (-1 for the width-dependent dimension), Squeeze
becomes Reshape, ReduceMean over the last axis becomes a MatMul by a CxC matrix of 1/C, the layer
norm scales become MatMuls by diagonal matrices, and the shape
chains that nothing uses any more are removed.
"""
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, shape_inference


def constant_values(graph):
    values = {}
    for node in graph.node:
        if node.op_type == "Constant":
            values[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
    for init in graph.initializer:
        values[init.name] = numpy_helper.to_array(init)
    return values


def add_constant(nodes, name, array):
    nodes.append(helper.make_node("Constant", [], [name], name=name, value=numpy_helper.from_array(array, name)))


def prune(graph):
    """Drops every node whose outputs do not lead to a graph output."""
    needed = {o.name for o in graph.output}
    keep = []
    for node in reversed(list(graph.node)):
        if any(o in needed for o in node.output):
            keep.append(node)
            needed.update(i for i in node.input if i)
    keep.reverse()
    del graph.node[:]
    graph.node.extend(keep)


def convert_detection(source, target):
    model = onnx.load(source)
    graph = model.graph
    values = constant_values(graph)
    nodes = []
    for node in graph.node:
        if node.op_type == "Clip" and len(node.input) == 3:
            low = float(values[node.input[1]])
            high = float(values[node.input[2]])
            nodes.append(helper.make_node("Clip", [node.input[0]], list(node.output), name=node.name, min=low, max=high))
        else:
            nodes.append(node)
    del graph.node[:]
    graph.node.extend(nodes)
    prune(graph)
    onnx.save(model, target)


def static_shapes(model, width):
    """Value shapes with the input fixed to 1x3x48xwidth (unknown dimensions as None)."""
    probe = onnx.ModelProto()
    probe.CopyFrom(model)
    dims = probe.graph.input[0].type.tensor_type.shape.dim
    dims[0].dim_value = 1
    dims[3].dim_value = width
    inferred = shape_inference.infer_shapes(probe, data_prop=True)
    shapes = {}
    for info in list(inferred.graph.value_info) + list(inferred.graph.input) + list(inferred.graph.output):
        shape = info.type.tensor_type.shape
        if not info.type.tensor_type.HasField("shape"):
            continue
        shapes[info.name] = [d.dim_value if d.HasField("dim_value") else None for d in shape.dim]
    return shapes


def batch_one_target(a, b):
    """A Reshape target from the shapes at two widths: equal dimensions stay, the varying one is -1."""
    if a is None or b is None or len(a) != len(b) or any(x is None for x in a + b):
        return None
    target = [x if x == y else -1 for x, y in zip(a, b)]
    if target.count(-1) > 1:
        return None
    return np.array(target, dtype=np.int64)


def convert_recognition(source, target):
    model = onnx.load(source)
    graph = model.graph
    values = constant_values(graph)
    producer = {o: n for n in graph.node for o in n.output}

    # 1. Reshape targets built from Shape chains become constants. Each piece of the Concat is a
    #    cast constant (0 = the batch, which is 1 here) or a slice of a Shape: a static dimension
    #    when the shape is known, else the width-dependent -1.
    narrow, wide = static_shapes(model, 320), static_shapes(model, 640)

    def piece_values(name):
        node = producer.get(name)
        while node is not None and node.op_type == "Cast":
            if node.input[0] in values:
                return [int(v) or 1 for v in np.atleast_1d(values[node.input[0]])]
            node = producer.get(node.input[0])
        if node is not None and node.op_type == "Slice":
            source_node = producer.get(node.input[0])
            while source_node is not None and source_node.op_type == "Cast":
                source_node = producer.get(source_node.input[0])
            if source_node is None or source_node.op_type != "Shape":
                return None
            attrs = {a.name: helper.get_attribute_value(a) for a in node.attribute}
            start, end = attrs["starts"][0], attrs["ends"][0]
            a = narrow.get(source_node.input[0])
            b = wide.get(source_node.input[0])
            out = []
            for axis in range(start, end):
                if a and b and axis < len(a) and a[axis] is not None and a[axis] == b[axis]:
                    out.append(a[axis])
                else:
                    out.append(-1)
            return out
        if name in values:
            return [int(v) for v in np.atleast_1d(values[name])]
        return None

    nodes = []
    for node in graph.node:
        if node.op_type == "Reshape" and node.input[1] not in values:
            concat = producer.get(node.input[1])
            if concat is None or concat.op_type != "Concat":
                raise SystemExit("unexpected Reshape target in " + node.name)
            pieces = []
            for part in concat.input:
                v = piece_values(part)
                if v is None:
                    raise SystemExit("cannot make the target of " + node.name + " constant")
                pieces.extend(v)
            if pieces[0] in (0, -1):
                pieces[0] = 1
            if pieces.count(-1) > 1:
                raise SystemExit("more than one free dimension in " + node.name + ": " + str(pieces))
            name = node.name + ".target"
            add_constant(nodes, name, np.array(pieces, dtype=np.int64))
            node.input[1] = name
        nodes.append(node)
    del graph.node[:]
    graph.node.extend(nodes)
    prune(graph)

    # 2. With constant targets the shapes propagate: Squeeze becomes Reshape and ReduceMean over
    #    the last axis a MatMul by a CxC matrix of 1/C.
    narrow, wide = static_shapes(model, 320), static_shapes(model, 640)
    values = constant_values(graph)
    producer = {o: n for n in graph.node for o in n.output}

    def divided(node):
        for i in node.input:
            if i in producer and producer[i].op_type == "Div":
                return i
        return None

    def layer_norm_scale(node):
        consts = [values[i] for i in node.input if i in values]
        if len(consts) != 1 or consts[0].ndim != 1 or consts[0].size < 2 or divided(node) is None:
            return None
        return consts[0]

    nodes = []
    for node in graph.node:
        attrs = {a.name: helper.get_attribute_value(a) for a in node.attribute}
        if node.op_type == "Squeeze":
            shape = batch_one_target(narrow.get(node.output[0]), wide.get(node.output[0]))
            if shape is None:
                raise SystemExit("unknown output shape of " + node.name)
            name = node.name + ".target"
            add_constant(nodes, name, shape)
            nodes.append(helper.make_node("Reshape", [node.input[0], name], list(node.output), name=node.name))
        elif node.op_type == "ReduceMean" and attrs.get("axes") == [-1] and attrs.get("keepdims", 1) == 1:
            shape = narrow.get(node.input[0])
            if not shape or shape[-1] is None:
                raise SystemExit("unknown channel count at " + node.name)
            channels = shape[-1]
            name = node.name + ".weights"
            # A full C x C matrix: the mean comes out repeated along the axis, so the Sub and Div of
            # the layer norm see equal shapes (OpenCV cannot broadcast a computed [.., 1] there).
            add_constant(nodes, name, np.full((channels, channels), 1.0 / channels, dtype=np.float32))
            nodes.append(helper.make_node("MatMul", [node.input[0], name], list(node.output), name=node.name))
        elif node.op_type == "Mul" and layer_norm_scale(node) is not None:
            # The layer norm's scale: a MatMul by diag(scale) (OpenCV mis-broadcasts this Mul).
            scale = layer_norm_scale(node)
            name = node.name + ".diagonal"
            add_constant(nodes, name, np.diag(scale).astype(np.float32))
            nodes.append(helper.make_node("MatMul", [divided(node), name], list(node.output), name=node.name))
        else:
            nodes.append(node)
    del graph.node[:]
    graph.node.extend(nodes)
    prune(graph)

    # 3. A MatMul by a constant followed by the Add of a constant bias, on [1, S, K] data, becomes
    #    Reshape to [S, K] -> Gemm -> Reshape to [1, S, N]: OpenCV cannot add a bias vector to a
    #    three-dimensional blob, but its fully connected layer takes the bias itself.
    values = constant_values(graph)
    consumers = {}
    for node in graph.node:
        for i in node.input:
            consumers.setdefault(i, []).append(node)
    fused = {}
    for node in graph.node:
        if node.op_type != "MatMul" or node.input[1] not in values or values[node.input[1]].ndim != 2:
            continue
        users = consumers.get(node.output[0], [])
        if len(users) != 1 or users[0].op_type != "Add":
            continue
        add = users[0]
        bias = [i for i in add.input if i != node.output[0]]
        if len(bias) != 1 or bias[0] not in values or values[bias[0]].ndim != 1:
            continue
        fused[node.name] = (node, add, bias[0])
    skip = {add.name for _, add, _ in fused.values()}
    nodes = []
    for node in graph.node:
        if node.name in skip:
            continue
        if node.name not in fused:
            nodes.append(node)
            continue
        matmul, add, bias = fused[node.name]
        weights = values[matmul.input[1]]
        flat, back = matmul.name + ".flat", matmul.name + ".back"
        add_constant(nodes, flat, np.array([-1, weights.shape[0]], dtype=np.int64))
        add_constant(nodes, back, np.array([1, -1, weights.shape[1]], dtype=np.int64))
        nodes.append(helper.make_node("Reshape", [matmul.input[0], flat], [flat + ".out"], name=flat + ".reshape"))
        transposed = matmul.name + ".weights"
        add_constant(nodes, transposed, np.ascontiguousarray(weights.T))
        nodes.append(
            helper.make_node("Gemm", [flat + ".out", transposed, bias], [back + ".in"], name=matmul.name, transB=1))
        nodes.append(helper.make_node("Reshape", [back + ".in", back], list(add.output), name=back + ".reshape"))
    del graph.node[:]
    graph.node.extend(nodes)
    prune(graph)

    # OpenCV sizes its layers from the declared input when loading; a declared width lets it
    # load, and any width runs afterwards.
    dims = graph.input[0].type.tensor_type.shape.dim
    dims[0].dim_value = 1
    dims[3].dim_value = 320
    onnx.save(model, target)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    source, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    convert_detection(os.path.join(source, "ch_PP-OCRv4_det_infer.onnx"), os.path.join(output, "det.onnx.part"))
    convert_recognition(os.path.join(source, "ch_PP-OCRv4_rec_infer.onnx"), os.path.join(output, "rec.onnx.part"))
    shutil.copyfile(os.path.join(source, "ppocr_keys_v1.txt"), os.path.join(output, "keys.txt.part"))
    for name in ("det.onnx", "rec.onnx", "keys.txt"):
        os.replace(os.path.join(output, name + ".part"), os.path.join(output, name))


if __name__ == "__main__":
    main()
