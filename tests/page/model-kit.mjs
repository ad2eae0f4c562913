// The background-removal network's chain in a page: the runtime from "vendor/", the model, one run.
// `runModel` runs inside the page (serialised by the caller), so it may use only the page's globals.
import { readFileSync } from 'node:fs';
import { STAND_IN_KEY } from '../../tools/model/model.mjs';

// Options: `proxy` runs the network in the runtime's own worker; `binary` hands the worker the WebAssembly
// module fetched by the page; `fromBytes` makes the session from the model's bytes fetched by the page (one read
// of the file for the session and the marker) instead of its path; `fusedOnly` fetches the first output alone, as
// the editor does; `runs` is the number of runs. Resolves to the session's interface, the outputs'
// ranges, the stand-in marker and the timings (with the longest pauses of the page's thread during creation and runs).
// `standInKey` and `markerTail` come from `probeOptions`.
export async function runModel({ proxy = false, binary = false, fromBytes = false, fusedOnly = false, runs = 1, standInKey, markerTail }) {
  const result = {};
  // Under the program's policy a page task may compile WebAssembly but not evaluate strings.
  try { new Function('return 1'); result.evalFromString = 'allowed'; } catch (e) { result.evalFromString = e.name; }
  // The longest gap between ticks of a 5 ms timer: how long the page's thread was held.
  const pauses = () => {
    let last = performance.now(), longest = 0;
    const ticker = setInterval(() => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; }, 5);
    return () => { clearInterval(ticker); return Math.max(longest, performance.now() - last); };
  };
  const creationPauses = pauses();
  const t0 = performance.now();
  ort.env.wasm.wasmPaths = new URL('vendor/', location.href).href;
  ort.env.wasm.numThreads = 1;
  ort.env.wasm.proxy = proxy;
  if (binary) ort.env.wasm.wasmBinary = await (await fetch('vendor/ort-wasm-simd-threaded.wasm')).arrayBuffer();
  // The stand-in's marker is its metadata entry, which the generator writes as the file's last field.
  const readMarker = bytes => {
    result.modelBytes = bytes.length;
    result.standIn = String.fromCharCode.apply(null, bytes.subarray(Math.max(0, bytes.length - markerTail))).includes(standInKey);
  };
  const modelBytes = async () => new Uint8Array(await (await fetch('vendor/u2netp.onnx')).arrayBuffer());
  let model = 'vendor/u2netp.onnx';
  if (fromBytes) {
    model = await modelBytes();
    // Read before the session is made: the runtime's worker takes the buffer over.
    readMarker(model);
  }
  const session = await ort.InferenceSession.create(model, { executionProviders: ['wasm'] });
  result.createMs = performance.now() - t0;
  result.createPauseMs = creationPauses();
  result.inputNames = session.inputNames;
  result.outputNames = session.outputNames;
  result.inputMetadata = session.inputMetadata;

  // A light square on a dark ground, in the network's normalised planes.
  const size = 320;
  const data = new Float32Array(3 * size * size);
  const MEAN = [0.485, 0.456, 0.406];
  const DEVIATION = [0.229, 0.224, 0.225];
  for (let c = 0; c < 3; c++) {
    for (let y = 0; y < size; y++) {
      for (let x = 0; x < size; x++) {
        const inside = x > 100 && x < 220 && y > 80 && y < 240;
        data[c * size * size + y * size + x] = ((inside ? 0.9 : 0.1) - MEAN[c]) / DEVIATION[c];
      }
    }
  }
  const runPauses = pauses();
  let outputs;
  result.runsMs = [];
  for (let i = 0; i < runs; i++) {
    const t1 = performance.now();
    // In the worker the runtime takes the values' buffer over (it arrives empty here after the run): one copy each.
    const feeds = { [session.inputNames[0]]: new ort.Tensor('float32', data.slice(), [1, 3, size, size]) };
    outputs = await (fusedOnly ? session.run(feeds, [session.outputNames[0]]) : session.run(feeds));
    result.runsMs.push(performance.now() - t1);
    // A turn of the page's loop between runs, so the pause measured is one run's, not the sum.
    await new Promise(resolve => setTimeout(resolve, 20));
  }
  result.runPauseMs = runPauses();
  result.outputs = (fusedOnly ? session.outputNames.slice(0, 1) : session.outputNames).map(name => {
    const t = outputs[name];
    let lo = Infinity, hi = -Infinity, nan = 0;
    for (const v of t.data) { if (Number.isNaN(v)) nan++; if (v < lo) lo = v; if (v > hi) hi = v; }
    return { name, type: t.type, dims: t.dims, length: t.data.length, lo, hi, nan };
  });
  if (!fromBytes) readMarker(await modelBytes());
  return result;
}

// The page reads the marker from the file's tail; so do the tests, from the file that the page serves and the
// program embeds (the generated stand-in, or the real weights a developer put there).
export const MARKER_TAIL = 4096;
export const probeOptions = (options = {}) => ({ ...options, standInKey: STAND_IN_KEY, markerTail: MARKER_TAIL });
export function fileIsStandIn() {
  const bytes = readFileSync(new URL('../../src/vendor/u2netp.onnx', import.meta.url));
  return bytes.subarray(Math.max(0, bytes.length - MARKER_TAIL)).includes(STAND_IN_KEY);
}

// The checks shared by the page and the end-to-end tests.
export function assertInterface(assert, r) {
  assert.deepEqual(r.inputNames, ['input.1']);
  assert.deepEqual(r.inputMetadata.map(m => [m.name, m.type, m.shape]), [['input.1', 'float32', [1, 3, 320, 320]]]);
  assert.equal(r.outputNames.length, 7);
  const [fused] = r.outputs;
  assert.deepEqual(fused.dims, [1, 1, 320, 320]);
  for (const o of r.outputs) {
    assert.equal(o.type, 'float32', o.name);
    assert.equal(o.length, 320 * 320, o.name);
    assert.equal(o.nan, 0, o.name);
    assert.ok(o.lo >= 0 && o.hi <= 1, `${o.name} within 0..1: ${o.lo}..${o.hi}`);
  }
  assert.ok(fused.hi > fused.lo, 'the fused map is not uniform');
  assert.equal(r.standIn, fileIsStandIn(), 'the page tells the generated stand-in from real weights');
}
