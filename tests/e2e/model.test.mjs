// The background-removal network in the program: runtime, WebAssembly module and model come from the embedded
// catalogue through the page's origin, under the page's policy, and the session answers with the page's interface.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { launch, connect, stop, asPageTask } from './launch.mjs';
import { runModel, assertInterface, probeOptions } from '../page/model-kit.mjs';

let proc, page;
before(async () => { proc = await launch(); page = await connect(proc); });
after(async () => { if (proc) await stop(proc); });

const CASES = [
  ['on the page\'s thread', {}],
  ['in the runtime\'s worker, handed the module and the model\'s bytes', { proxy: true, binary: true, fromBytes: true }],
];

for (const [name, options] of CASES) {
  test(`the model's interface in the program's engine, run ${name}`, async () => {
    await page.reload({ waitUntil: 'load' });
    const errors = [];
    const onConsole = m => { if (m.type() === 'error') errors.push(m.text()); };
    page.on('console', onConsole);
    try {
      const { result: r, violations } = await asPageTask(page, runModel, probeOptions(options));
      // The probe's own string evaluation is the one refusal: the policy is in force, and admits the module.
      assert.equal(r.evalFromString, 'EvalError');
      assert.deepEqual(violations, ['script-src eval']);
      assertInterface(assert, r);
      assert.deepEqual(errors, []);
    } finally {
      page.off('console', onConsole);
    }
  });
}
