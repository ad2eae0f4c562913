// The editor's speed figures, measured the same way in any engine that shows the editor page (headless
// Chromium, or the program's own engine over its DevTools port): input to finished repaint for sliders,
// switches, export press to status line, and the device-turn video's frame pass.
import { stats } from './stats.mjs';
import { shotPicture } from './screen-figures.mjs';

// One entry per figure: [name, { median, worst, n }, target in ms for the median (or the single value)].
export async function editorFigures(page, { video = true } = {}) {
  const out = [];
  await shotPicture(page);
  await page.evaluate(async () => {
    // Each paint's end, and the input that asked for it.
    window.__paintEnds = [];
    const original = paint;
    window.paint = function () { original(); window.__paintEnds.push(performance.now()); };
    // A control's event to the end of the paint it asked for, waiting one more frame for pictures arriving late.
    window.__timed = async fire => {
      const seen = window.__paintEnds.length, t0 = performance.now();
      fire();
      while (window.__paintEnds.length === seen) await new Promise(r => requestAnimationFrame(r));
      return window.__paintEnds[window.__paintEnds.length - 1] - t0;
    };
  });
  const setup = patch => page.evaluate(async patch => {
    const img = window.__benchShot;
    state.shots = [img, img, img];
    Object.assign(state.s, patch);
    state.notes = patch.notes || [];
    sync();
    paintArt(document.createElement('canvas'), 1);
    await spritesReady();
    await window.__timed(draw);
  }, patch);
  // Slider steps as a drag makes them: input events on the slider, one after each finished repaint; then,
  // held still, the last input to the end of the last paint (the full drawing, where a step painted a draft).
  const slide = (id, values) => page.evaluate(async ([id, values]) => {
    const el = $(id), times = [];
    let last = 0;
    for (const v of values) {
      times.push(await window.__timed(() => { last = performance.now(); el.value = String(v); el.dispatchEvent(new Event('input', { bubbles: true })); }));
      await new Promise(r => setTimeout(r, 0));
    }
    await new Promise(r => setTimeout(r, 600));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return { times, rest: window.__paintEnds[window.__paintEnds.length - 1] - last };
  }, [id, values]);
  const drag = async (name, id, values, target) => {
    const { times, rest } = await slide(id, values);
    out.push([`${name} drag step`, stats(times), target]);
    out.push(['  held still: last input to the full drawing', stats([rest]), 100]);
  };
  // Values within the slider's range in a scattered order, none the same as the one before (a repeat paints
  // nothing); at most one step per value.
  const steps = (from, to, n) => {
    n = Math.min(n, to - from + 1);
    const k = n % 7 ? 7 : 5;
    return Array.from({ length: n }, (_, i) => Math.round(from + (to - from) * ((i * k) % n) / (n - 1)));
  };

  const notes = [{ type: 'arrow', x1: 0.1, y1: 0.1, x2: 0.4, y2: 0.4, color: '#FFD23F' }, { type: 'zoom', x1: 0.5, y1: 0.5, x2: 0.6, y2: 0.6, color: '#FFD23F' }];
  await setup({ device: 'iphone', count: 3, scene: 'biurko', W: 1600, H: 1100, tilt: 30, pad: 8, title: 'Nowość w apce', notes });
  await drag('3 iPhones on "biurko": tilt', 'tilt', steps(0, 100, 60), 33);
  await setup({ device: 'macbook', count: 3, scene: '', W: 1600, H: 1100, tilt: 40, pad: 8, title: '', bg: 2 });
  await drag('3 MacBooks in the fan: tilt', 'tilt', steps(0, 100, 40), 50);
  await drag('3 MacBooks in the fan: margin', 'pad', steps(0, 20, 21), 50);

  // Switches through the panel's own buttons, there and back.
  const click = (list, label) => page.evaluate(([list, label]) => window.__timed(() => {
    [...$(list).querySelectorAll('button')].find(b => b.textContent.trim() === label).click();
  }), [list, label]);
  const switches = [];
  for (let i = 0; i < 3; i++) {
    switches.push(await click('devices', 'iPhone'), await click('devices', 'MacBook'));
    switches.push(await click('scenes', 'Podium'), await click('scenes', 'Brak'));
  }
  out.push(['device or scene switch', stats(switches), 150]);
  const templates = [];
  for (let i = 0; i < 3; i++) for (const name of ['Premiera', 'MacBook', 'Story', 'Monitor']) {
    templates.push(await page.evaluate(name => window.__timed(() => {
      [...$('templates').querySelectorAll('button')].find(b => b.textContent.includes(name)).click();
    }), name));
  }
  out.push(['template switch', stats(templates), 150]);

  // Export: press to status line, and the longest the window went without an animation frame meanwhile.
  await setup({ device: 'iphone', count: 3, scene: 'biurko', W: 1600, H: 1100, tilt: 30, pad: 8, title: 'Nowość w apce', notes });
  for (const [scale, runs, target] of [[2, 5, 400], [4, 3, 1500]]) {
    const times = [], gaps = [];
    for (let i = 0; i < runs; i++) {
      const [ms, gap] = await page.evaluate(async scale => {
        state.scale = scale;
        state.format = 'png';
        status('');
        const done = new Promise(resolve => {
          const watch = new MutationObserver(() => { watch.disconnect(); resolve(performance.now()); });
          watch.observe($('status'), { childList: true, characterData: true, subtree: true });
        });
        let last = performance.now(), gap = 0, running = true;
        const beat = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; if (running) requestAnimationFrame(beat); };
        requestAnimationFrame(beat);
        const t0 = performance.now();
        $('save').click();
        const t1 = await done;
        running = false;
        return [t1 - t0, Math.max(gap, performance.now() - last), $('status').textContent];
      }, scale);
      times.push(ms);
      gaps.push(gap);
    }
    out.push([`"Zapisz" at ${scale}x: press to status line`, stats(times), target]);
    out.push([`  longest time without a frame meanwhile`, stats(gaps), null]);
  }

  if (video) {
    const { frames } = await recordVideo(page);
    out.push(['video: 33 frames before "Nagrywam…"', stats([frames]), 8000]);
  }
  return out;
}

// The device-turn video without a scene: the frame pass (until "Nagrywam…"), the whole, the bytes and the line.
export function recordVideo(page) {
  return page.evaluate(async () => {
    state.s.scene = '';
    const t0 = performance.now();
    let framesAt = 0;
    const watch = new MutationObserver(() => { if ($('status').textContent === 'Nagrywam…' && !framesAt) framesAt = performance.now(); });
    watch.observe($('status'), { childList: true, characterData: true, subtree: true });
    const bytes = await animate();
    watch.disconnect();
    return { frames: framesAt - t0, total: performance.now() - t0, bytes, status: $('status').textContent };
  });
}
