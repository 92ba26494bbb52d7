#!/usr/bin/python3
"""Rewrites the PP-OCRv4 detection and recognition models into forms OpenCV 4.6's ONNX importer
loads, without changing what they compute.

    convert-ppocr-models.py SOURCE_DIR OUTPUT_DIR

SOURCE_DIR holds ch_PP-OCRv4_det_infer.onnx, ch_PP-OCRv4_rec_infer.onnx and ppocr_keys_v1.txt;
OUTPUT_DIR receives det.onnx, rec.onnx, keys.txt and FORMAT (the version of this conversion, which
the application checks: it reads only models in the form it expects).

Detection: the three-input Clip nodes (opset 11) become the single-input form with min/max
attributes. Recognition (any input width, batch 1): every Reshape whose target is computed from
Shape/Slice/Concat chains gets a constant target (-1 for the width-dependent dimension), Squeeze
becomes Reshape, ReduceMean over the last axis becomes a MatMul by a CxC matrix of 1/C, the layer
norm scales become MatMuls by diagonal matrices, and the shape
chains that nothing uses any more are removed.

Both: depthwise convolutions with kernels larger than 3x3 become tavrix.DepthwiseConv nodes (same
inputs and attributes), which the application runs on a layer of its own: OpenCV's general
convolution path is about ten times slower for them than for anything else in these models.
The scalar scale and shift after a convolution are folded into its weights and bias, and each
hard-swish with the scalar scale and shift after it (Add 3, Clip 0..6, Mul, Div 6, Mul, Add: six
passes over the data in OpenCV) becomes one tavrix.HardSwish node with scale and shift attributes.
The squeeze-and-excitation products x * gate (gate: [1, C, 1, 1] from a global average pool), and
x + x * gate after them, become tavrix.ChannelGate nodes: OpenCV broadcasts that Mul at about
10 ns per element.

The recognition model's closing Softmax is dropped: it puts out the class scores, and the
application computes the probability only for the characters it keeps.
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


def consumers_of(graph):
    """For each value, the nodes that take it."""
    consumers = {}
    for node in graph.node:
        for i in node.input:
            consumers.setdefault(i, []).append(node)
    return consumers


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


OWN_DOMAIN = "tavrix"
FORMAT = "2"


def own_depthwise_convolutions(model):
    graph = model.graph
    values = constant_values(graph)
    changed = 0
    for node in graph.node:
        if node.op_type != "Conv" or node.domain not in ("", "ai.onnx"):
            continue
        attrs = {a.name: helper.get_attribute_value(a) for a in node.attribute}
        weights = values.get(node.input[1])
        if weights is None or weights.ndim != 4 or weights.shape[1] != 1:
            continue
        if attrs.get("group", 1) != weights.shape[0] or max(weights.shape[2:]) <= 3:
            continue
        if any(d != 1 for d in attrs.get("dilations", [1, 1])):
            continue
        if attrs.get("auto_pad", b"NOTSET") not in (b"NOTSET", "NOTSET"):
            continue
        node.op_type = "DepthwiseConv"
        node.domain = OWN_DOMAIN
        changed += 1
    if changed:
        declare_own_domain(model)


def declare_own_domain(model):
    if not any(o.domain == OWN_DOMAIN for o in model.opset_import):
        model.opset_import.append(helper.make_opsetid(OWN_DOMAIN, 1))


def replace_nodes(model, replacement, removed):
    """Puts replacement[name] in place of the node of that name, drops the nodes in removed, and
    declares our domain when a node of it went in."""
    graph = model.graph
    nodes = []
    for node in graph.node:
        if node.name in replacement:
            nodes.append(replacement[node.name])
        elif node.name not in removed:
            nodes.append(node)
    del graph.node[:]
    graph.node.extend(nodes)
    if replacement:
        declare_own_domain(model)


def scalar(values, name):
    if name not in values or values[name].size != 1 or values[name].dtype != np.float32:
        return None
    return float(values[name].reshape(-1)[0])


def scalar_operand(node, values, name_in):
    """The scalar constant of a two-input node whose other input is name_in."""
    if len(node.input) != 2 or name_in not in node.input:
        return None
    other = node.input[1] if node.input[0] == name_in else node.input[0]
    return scalar(values, other)


def fold_affines_and_hard_swish(model):
    graph = model.graph
    values = constant_values(graph)
    consumers = consumers_of(graph)
    outputs = {o.name for o in graph.output}

    def only_user(name, op_type):
        users = consumers.get(name, [])
        if len(users) != 1 or users[0].op_type != op_type or name in outputs:
            return None
        return users[0]

    removed = set()
    new_constants = []

    # Conv -> Mul(s) -> Add(t): weights * s, bias * s + t.
    for node in graph.node:
        if node.op_type not in ("Conv", "DepthwiseConv") or node.input[1] not in values:
            continue
        mul = only_user(node.output[0], "Mul")
        if mul is None or scalar_operand(mul, values, node.output[0]) is None:
            continue
        add = only_user(mul.output[0], "Add")
        if add is None or scalar_operand(add, values, mul.output[0]) is None:
            continue
        s = scalar_operand(mul, values, node.output[0])
        t = scalar_operand(add, values, mul.output[0])
        weights = values[node.input[1]]
        bias = values[node.input[2]] if len(node.input) > 2 and node.input[2] else np.zeros(weights.shape[0], np.float32)
        w_name, b_name = node.name + ".folded_weights", node.name + ".folded_bias"
        add_constant(new_constants, w_name, (weights * np.float32(s)).astype(np.float32))
        add_constant(new_constants, b_name, (bias * np.float32(s) + np.float32(t)).astype(np.float32))
        data = node.input[0]
        del node.input[:]
        node.input.extend([data, w_name, b_name])
        node.output[0] = add.output[0]
        removed.update([mul.name, add.name])

    # y * clip(y + 3, 0, 6) / 6 [* a + b] -> HardSwish(y, scale=a, shift=b).
    fused = []
    for node in graph.node:
        if node.op_type != "Add" or node.name in removed:
            continue
        three = None
        for y in node.input:
            if scalar_operand(node, values, y) == 3.0:
                three, source = node, y
                break
        if three is None:
            continue
        clip = only_user(three.output[0], "Clip")
        if clip is None:
            continue
        attrs = {a.name: helper.get_attribute_value(a) for a in clip.attribute}
        if len(clip.input) != 1 or attrs.get("min") != 0.0 or attrs.get("max") != 6.0:
            continue
        mul = only_user(clip.output[0], "Mul")
        if mul is None or sorted(mul.input) != sorted([source, clip.output[0]]):
            continue
        div = only_user(mul.output[0], "Div")
        if div is None or div.input[0] != mul.output[0] or scalar(values, div.input[1]) != 6.0:
            continue
        chain = [three, clip, mul, div]
        scale, shift, out = 1.0, 0.0, div.output[0]
        after = only_user(out, "Mul")
        if after is not None and scalar_operand(after, values, out) is not None:
            plus = only_user(after.output[0], "Add")
            if plus is not None and scalar_operand(plus, values, after.output[0]) is not None:
                scale = scalar_operand(after, values, out)
                shift = scalar_operand(plus, values, after.output[0])
                chain += [after, plus]
                out = plus.output[0]
        removed.update(n.name for n in chain)
        fused.append((three.name, helper.make_node(
            "HardSwish", [source], [out], name=three.name + ".hardswish", domain=OWN_DOMAIN, scale=scale, shift=shift)))

    replace_nodes(model, dict(fused), removed)
    nodes = list(new_constants) + list(graph.node)
    del graph.node[:]
    graph.node.extend(nodes)
    prune(graph)


def channel_gates(model):
    graph = model.graph
    producer = {o: n for n in graph.node for o in n.output}
    consumers = consumers_of(graph)
    outputs = {o.name for o in graph.output}

    def pooled_gate(name):
        """Whether name is a HardSigmoid/Sigmoid of convolutions and ReLUs of a global average pool."""
        node = producer.get(name)
        if node is None or node.op_type not in ("HardSigmoid", "Sigmoid"):
            return False
        for _ in range(6):
            node = producer.get(node.input[0])
            if node is None or node.op_type not in ("Conv", "Relu", "GlobalAveragePool"):
                return False
            if node.op_type == "GlobalAveragePool":
                return True
        return False

    removed = set()
    replacement = {}
    for node in graph.node:
        if node.op_type != "Mul" or len(node.input) != 2:
            continue
        gates = [i for i in node.input if pooled_gate(i)]
        if len(gates) != 1:
            continue
        gate = gates[0]
        x = node.input[1] if node.input[0] == gate else node.input[0]
        residual, out = 0, node.output[0]
        users = consumers.get(out, [])
        if len(users) == 1 and out not in outputs and users[0].op_type == "Add" and sorted(users[0].input) == sorted([x, out]):
            residual, out = 1, users[0].output[0]
            removed.add(users[0].name)
        replacement[node.name] = helper.make_node(
            "ChannelGate", [x, gate], [out], name=node.name + ".gate", domain=OWN_DOMAIN, residual=residual)
    replace_nodes(model, replacement, removed)


def drop_closing_softmax(graph):
    out = graph.output[0].name
    softmax = [n for n in graph.node if out in n.output]
    if len(softmax) != 1 or softmax[0].op_type != "Softmax":
        raise SystemExit("the recognition model does not end in a Softmax")
    scores = softmax[0].input[0]
    if sum(scores in n.input for n in graph.node) != 1:
        raise SystemExit("the class scores are used elsewhere")
    for node in graph.node:
        for i, name in enumerate(node.output):
            if name == scores:
                node.output[i] = out
    graph.node.remove(softmax[0])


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
    own_depthwise_convolutions(model)
    fold_affines_and_hard_swish(model)
    channel_gates(model)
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
    consumers = consumers_of(graph)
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
    drop_closing_softmax(graph)
    own_depthwise_convolutions(model)
    fold_affines_and_hard_swish(model)
    channel_gates(model)
    onnx.save(model, target)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    source, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    convert_detection(os.path.join(source, "ch_PP-OCRv4_det_infer.onnx"), os.path.join(output, "det.onnx.part"))
    convert_recognition(os.path.join(source, "ch_PP-OCRv4_rec_infer.onnx"), os.path.join(output, "rec.onnx.part"))
    shutil.copyfile(os.path.join(source, "ppocr_keys_v1.txt"), os.path.join(output, "keys.txt.part"))
    with open(os.path.join(output, "FORMAT.part"), "w") as f:
        f.write(FORMAT + "\n")
    # FORMAT last: a folder with it holds a complete conversion.
    for name in ("det.onnx", "rec.onnx", "keys.txt", "FORMAT"):
        os.replace(os.path.join(output, name + ".part"), os.path.join(output, name))


if __name__ == "__main__":
    main()
