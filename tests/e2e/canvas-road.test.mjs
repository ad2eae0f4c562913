// The road the page's canvas takes: the one the start-up trace names is the one the engine reports.
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { launch, connect, stop } from './launch.mjs';

async function road(extraEnv) {
  const proc = await launch({ extraEnv: { TESVO_TRACE_START: '1', ...extraEnv } });
  try {
    const page = await connect(proc);
    const cdp = await proc.browser.newBrowserCDPSession();
    const { gpu } = await cdp.send('SystemInfo.getInfo');
    // A canvas drawn and read on this road still gives the pixels it was given.
    const pixel = await page.evaluate(() => {
      const c = newCanvas(64, 64), x = c.getContext('2d');
      x.fillStyle = '#3366cc'; x.fillRect(0, 0, 64, 64);
      return [...x.getImageData(32, 32, 1, 1).data];
    });
    const trace = proc.stderr.split('\n').find(l => / graphics /.test(l)) || '';
    return { canvas: gpu.featureStatus['2d_canvas'], trace, pixel };
  } finally {
    await stop(proc);
  }
}

test('by default the canvas takes the GPU road wherever there is an OpenGL; TESVO_CANVAS=cpu keeps it on the CPU', async () => {
  // The user's own engine flags stay in force beside the program's.
  const standard = await road({ TESVO_CANVAS: '', QTWEBENGINE_CHROMIUM_FLAGS: '--disable-features=WebUSB' });
  if (/no OpenGL/.test(standard.trace)) assert.match(standard.trace, /graphics CPU canvas/);
  else {
    assert.match(standard.trace, /graphics GPU canvas/);
    assert.equal(standard.canvas, 'enabled');
  }
  const cpu = await road({ TESVO_CANVAS: 'cpu' });
  assert.match(cpu.trace, /graphics CPU canvas, software scene graph: TESVO_CANVAS=cpu/);
  assert.notEqual(cpu.canvas, 'enabled');
  for (const { pixel } of [standard, cpu]) assert.deepEqual(pixel, [0x33, 0x66, 0xcc, 255]);
});
