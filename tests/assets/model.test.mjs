// The background-removal model's stand-in: same bytes from the same seed, the interface the page relies on,
// the network's layout and cost, and setup keeping a model file that is already there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { writeStandIn, ensureModel, STAND_IN_KEY } from '../../tools/model/model.mjs';
import { MARKER_TAIL } from '../page/model-kit.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tesvo-model-'));
test.after(() => rmSync(dir, { recursive: true, force: true }));

const file = name => join(dir, name);
writeStandIn(file('a.onnx'), { seed: 7 });
writeStandIn(file('b.onnx'), { seed: 7 });
writeStandIn(file('c.onnx'), { seed: 8 });

// What onnx itself reads from the file: checker, interface, operator counts, parameters and multiply-adds.
const INSPECT = `
import json, sys
import onnx
from onnx import numpy_helper
m = onnx.load(sys.argv[1])
onnx.checker.check_model(m)
inferred = onnx.shape_inference.infer_shapes(m)
def dims(v): return [d.dim_value if d.HasField("dim_value") else d.dim_param for d in v.type.tensor_type.shape.dim]
shapes = {v.name: dims(v) for v in list(inferred.graph.value_info) + list(inferred.graph.output)}
weights = {i.name: list(i.dims) for i in m.graph.initializer}
producers = {o: n.op_type for n in m.graph.node for o in n.output}
ops = {}
for n in m.graph.node: ops[n.op_type] = ops.get(n.op_type, 0) + 1
macs = 0
for n in m.graph.node:
    if n.op_type == "Conv":
        w, o = weights[n.input[1]], shapes[n.output[0]]
        macs += o[1] * o[2] * o[3] * w[1] * w[2] * w[3]
inits = {i.name for i in m.graph.initializer}
print(json.dumps({
  "ir": m.ir_version, "opsets": [[o.domain, o.version] for o in m.opset_import],
  "inputs": [[i.name, i.type.tensor_type.elem_type, dims(i)] for i in m.graph.input if i.name not in inits],
  "outputs": [[o.name, o.type.tensor_type.elem_type, dims(o), producers[o.name]] for o in m.graph.output],
  "inferred": [shapes[o.name] for o in m.graph.output],
  "ops": ops, "macs": macs,
  "parameters": sum(numpy_helper.to_array(i).size for i in m.graph.initializer if i.name.endswith((".weight", ".bias"))),
  "metadata": {p.key: p.value for p in m.metadata_props},
}))
`;
const inspect = path => JSON.parse(execFileSync('/usr/bin/python3', ['-c', INSPECT, path], { encoding: 'utf8' }));

test('one seed gives the same bytes, another seed other weights of the same layout', () => {
  const [a, b, c] = ['a', 'b', 'c'].map(n => readFileSync(file(`${n}.onnx`)));
  assert.ok(a.equals(b), 'same seed, same bytes');
  assert.ok(!a.equals(c), 'another seed, other bytes');
  assert.equal(a.length, c.length);
  assert.ok(a.length > 4.4e6 && a.length < 4.7e6, `${a.length} bytes`);
});

test('the interface the page relies on: IR 6, opset 11, "input.1" [1,3,320,320], seven sigmoid maps', () => {
  const m = inspect(file('a.onnx'));
  const FLOAT = 1;
  assert.equal(m.ir, 6);
  assert.deepEqual(m.opsets, [['', 11]]);
  assert.deepEqual(m.inputs, [['input.1', FLOAT, [1, 3, 320, 320]]]);
  assert.equal(m.outputs.length, 7);
  for (const [name, type, , op] of m.outputs) {
    assert.equal(type, FLOAT, name);
    assert.equal(op, 'Sigmoid', `${name} is a sigmoid`);
  }
  assert.deepEqual(m.outputs[0][2], [1, 1, 320, 320], 'the fused map first, with its size declared');
  assert.deepEqual(m.outputs[1][2], [1, 1, 320, 320]);
  for (const o of m.outputs.slice(2)) assert.ok(o[2].slice(2).every(d => typeof d === 'string'), `${o[0]} symbolic`);
  for (const shape of m.inferred) assert.deepEqual(shape, [1, 1, 320, 320]);
  assert.ok(m.metadata[STAND_IN_KEY], 'marked as a stand-in');
  // The page looks for the marker in the file's tail only.
  const bytes = readFileSync(file('a.onnx'));
  assert.ok(bytes.subarray(bytes.length - MARKER_TAIL).includes(STAND_IN_KEY));
});

test('the layout of the small network: its blocks, side outputs, upsampling and cost', () => {
  const m = inspect(file('a.onnx'));
  // RSU-7, -6, -5, -4 in the encoder and decoder, RSU-4F three times: 112 convolutions, then 6 side and 1 fused.
  // Pooling: 5 between the stages, 28 inside the blocks; bilinear resizes: 10 between stages and sides, 28 inside;
  // joins: 45 inside the blocks, 5 in the decoder and the one before the fused map.
  const table = { Conv: 119, Relu: 112, MaxPool: 33, Resize: 38, Concat: 51, Add: 11, Sigmoid: 7 };
  assert.deepEqual(m.ops, table);
  assert.equal(m.parameters, 1125485, 'the published count less the folded batch norms');
  assert.ok(m.macs > 19.5e9 && m.macs < 20e9, `${(m.macs / 1e9).toFixed(2)} G multiply-adds`);
});

test('setup writes the stand-in only where no model file is', () => {
  const real = file('real.onnx');
  writeFileSync(real, 'the user\'s own weights');
  assert.equal(ensureModel(real), false);
  assert.equal(readFileSync(real, 'utf8'), 'the user\'s own weights');

  const fresh = file('fresh.onnx');
  assert.equal(ensureModel(fresh), true);
  writeStandIn(file('default.onnx'));
  assert.ok(readFileSync(fresh).equals(readFileSync(file('default.onnx'))), 'the default seed\'s stand-in');
  assert.equal(ensureModel(fresh), false);
  assert.deepEqual(readdirSync(dir).filter(n => n.endsWith('.partial')), []);
});
