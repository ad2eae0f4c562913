// The background-removal network in the editor page: the runtime loads from "vendor/", creates the session
// on the model with one thread, runs it and answers with the interface the page relies on.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { start, open } from './harness.mjs';
import { runModel, assertInterface, probeOptions } from './model-kit.mjs';

let env;
before(async () => { env = await start(); });
after(async () => { await env.close(); });

const CASES = [
  ['on the page\'s thread', {}],
  ['in the runtime\'s worker', { proxy: true }],
  ['on the page\'s thread, from the model\'s bytes', { fromBytes: true }],
  ['in the runtime\'s worker, handed the module and the model\'s bytes', { proxy: true, binary: true, fromBytes: true }],
];

for (const [name, options] of CASES) {
  test(`the model's interface, run ${name}`, async () => {
    const page = await open(env);
    try {
      const r = await page.evaluate(runModel, probeOptions(options));
      assertInterface(assert, r);
      assert.deepEqual(page.errors, []);
      assert.deepEqual(page.foreign, []);
    } finally {
      await page.context().close();
    }
  });
}

test('a model file that fails to load once is loaded again by the next session', async () => {
  let refusals = 1;
  const page = await open(env, { routes: { 'vendor/u2netp.onnx': r => (refusals-- > 0 ? r.fulfill({ status: 404, body: '' }) : r.continue()) } });
  try {
    const attempts = await page.evaluate(async () => {
      ort.env.wasm.wasmPaths = new URL('vendor/', location.href).href;
      ort.env.wasm.numThreads = 1;
      const out = [];
      for (let i = 0; i < 2; i++) {
        try { out.push((await ort.InferenceSession.create('vendor/u2netp.onnx', { executionProviders: ['wasm'] })).outputNames.length); } catch (e) { out.push('failed'); }
      }
      return out;
    });
    assert.deepEqual(attempts, ['failed', 7]);
  } finally {
    await page.context().close();
  }
});
