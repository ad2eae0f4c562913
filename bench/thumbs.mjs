// Thumbnail editor figures, in Debian's Chromium and (when built) in the program's own engine over its DevTools
// port: a layer drag step to finished repaint, a brush segment, the preset strip after a size change, export.
import { start, open } from '../tests/page/harness.mjs';
import { stats } from './lib/stats.mjs';
import { thumbDocument } from './lib/screen-figures.mjs';
import { existsSync } from 'node:fs';
import { BINARY, launch, connect, stop, ownDisplay } from '../tests/e2e/launch.mjs';

const row = (name, { median, worst, n }) => console.log(`  ${name.padEnd(50)} median ${median.toFixed(1).padStart(7)} ms   worst ${worst.toFixed(1).padStart(7)} ms   (n=${n})`);
const frame = page => page.evaluate(() => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0))));

// 1280x720 with twelve layers: the document the on-screen benchmark drags too.
async function document12(page) {
  await thumbDocument(page);
  await frame(page);
}

// Real pointer moves on the canvas; per step, the time from the event to the end of the frame that repainted it,
// and the frame's work alone (a callback queued before the repaint's to one queued after it).
async function dragSteps(page, from, count, dx) {
  await page.evaluate(() => {
    window.__steps = [];
    const canvas = $('tCanvas');
    window.addEventListener('pointermove', () => {
      requestAnimationFrame(() => { window.__frameStart = performance.now(); });
    }, { capture: true });
    canvas.addEventListener('pointermove', e => {
      const at = e.timeStamp, handled = performance.now();
      // Reading one pixel waits for the canvas to be drawn for real, not only recorded.
      requestAnimationFrame(() => {
        canvas.getContext('2d').getImageData(0, 0, 1, 1);
        const end = performance.now();
        window.__steps.push([end - at, end - window.__frameStart, handled - at]);
      });
    });
  });
  const box = await page.locator('#tCanvas').boundingBox();
  const k = box.width / 1280;
  await page.mouse.move(box.x + from.x * k, box.y + from.y * k);
  await page.mouse.down();
  for (let i = 1; i <= count; i++) {
    await page.mouse.move(box.x + (from.x + dx(i)) * k, box.y + (from.y + Math.sin(i / 5) * 20) * k);
    await frame(page);
  }
  await page.mouse.up();
  return page.evaluate(() => { const s = window.__steps; window.__steps = []; return s; });
}

async function measure(page, label) {
  console.log(label);
  await page.click('#editor [data-mode="thumbs"]');
  await page.waitForFunction(() => document.querySelectorAll('#tPresets canvas').length === 10);
  await document12(page);
  const drag = await dragSteps(page, { x: 420, y: 380 }, 100, i => (i % 50) * 4);
  row('layer drag step: pointer event -> repaint done', stats(drag.map(s => s[0])));
  row('  of which the frame\'s repaint', stats(drag.map(s => s[1])));

  // The brush on the drawing: each segment is drawn in the move handler; the repaint composes it.
  await page.evaluate(() => {
    const P = thumbsProbe;
    P.ui.sel = P.doc.layers[11].id;
    document.querySelector('#tTools [data-tool="brush"]').click();
    window.__segments = [];
    window.addEventListener('pointermove', () => { window.__segmentStart = performance.now(); }, { capture: true });
    window.addEventListener('pointermove', () => { window.__segments.push(performance.now() - window.__segmentStart); });
  });
  const brush = await dragSteps(page, { x: 300, y: 300 }, 100, i => i * 6);
  const segments = await page.evaluate(() => window.__segments.slice(-100));
  row('brush segment: drawing it', stats(segments));
  row('brush segment: pointer event -> repaint done', stats(brush.map(s => s[0])));

  const strip = [];
  for (let i = 0; i < 10; i++) {
    strip.push(await page.evaluate(i => {
      const select = $('tSize');
      select.value = i % 2 ? '1280x720' : '1080x1920';
      const t0 = performance.now();
      select.dispatchEvent(new Event('change'));
      return performance.now() - t0;
    }, i));
    await frame(page);
  }
  row('size change with the strip rebuilt (10 presets)', stats(strip));

  for (const [w, h, n] of [[1920, 1080, 10], [4096, 4096, 5]]) {
    const runs = [];
    for (let i = 0; i < n; i++) {
      runs.push(await page.evaluate(([w, h]) => {
        const P = thumbsProbe;
        const select = $('tSize');
        select.value = 'custom';
        $('tW').value = w; $('tH').value = h;
        $('tW').dispatchEvent(new Event('change'));
        const c = document.createElement('canvas');
        const t0 = performance.now();
        P.render(c).getImageData(0, 0, 1, 1);
        const t1 = performance.now();
        const url = c.toDataURL('image/png');
        const t2 = performance.now();
        return [t1 - t0, t2 - t1, t2 - t0, url.length];
      }, [w, h]));
    }
    row(`export ${w}x${h} PNG: render`, stats(runs.map(r => r[0])));
    row(`export ${w}x${h} PNG: encode`, stats(runs.map(r => r[1])));
    row(`export ${w}x${h} PNG: total`, stats(runs.map(r => r[2])));
  }
}

const env = await start();
const page = await open(env);
await measure(page, "Debian's Chromium (headless)");
await page.context().close();
await env.close();

if (existsSync(BINARY)) {
  const [xvfb, display] = await ownDisplay(1600, 1000);
  const previous = process.env.DISPLAY;
  process.env.DISPLAY = display;
  const proc = await launch();
  try {
    const program = await connect(proc, 30000);
    await program.setViewportSize?.({ width: 1320, height: 860 }).catch(() => {});
    await measure(program, "the program's engine (Qt WebEngine, over DevTools)");
  } finally {
    await stop(proc);
    xvfb.kill();
    process.env.DISPLAY = previous;
  }
} else {
  console.log(`the program's engine: skipped, ${BINARY} is not built`);
}
