// Pointer input on the real window: the drag-out service's file drag, and no page zoom by Ctrl+wheel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, connect, stop, visibleWindow, until, ownDisplay, newHome } from './launch.mjs';

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==';
const sleep = ms => new Promise(r => setTimeout(r, ms));

test('drag:start without a held button answers at once: no drag, no event and no error', async () => {
  const proc = await launch();
  try {
    const page = await connect(proc);
    const file = await page.evaluate(png => window.__TESVO__.invoke('temp_image', { data: png, ext: 'png' }), PNG);
    const [answer, events] = await page.evaluate(async path => {
      const T = window.__TESVO__;
      const channel = new T.Channel();
      const events = [];
      channel.onmessage = m => events.push(m);
      const answer = await T.drag.startDrag({ item: [path], image: path, onEvent: channel }).then(v => ['ok', v], e => ['err', e]);
      // A drag that had started would have told its end by now: its event loop ends at once without a button.
      await new Promise(r => setTimeout(r, 500));
      return [answer, events];
    }, file);
    assert.deepEqual(answer, ['ok', null]);
    assert.deepEqual(events, []);
  } finally {
    await stop(proc);
  }
});

// One attempt: press on our window, start the drag from the page, move, release.
async function dragOnce(page, id, file, image = file) {
  // Other programs' windows may share the display: ours goes on top first.
  execFileSync('xdotool', ['windowraise', id]);
  execFileSync('xdotool', ['mousemove', '--window', id, '300', '300']);
  await sleep(100);
  execFileSync('xdotool', ['mousedown', '1']);
  try {
    await sleep(100);
    await page.evaluate(([path, image]) => {
      const T = window.__TESVO__;
      const channel = new T.Channel();
      window.dragProbe = { events: [] };
      channel.onmessage = m => window.dragProbe.events.push(m);
      window.dragProbe.done = T.invoke('drag:start', { item: [path], image, onEvent: channel })
        .then(v => ['ok', v], e => ['err', e]);
    }, [file, image]);
    await sleep(400);
    execFileSync('xdotool', ['mousemove', '--window', id, '360', '340']);
    await sleep(200);
  } finally {
    execFileSync('xdotool', ['mouseup', '1']);
  }
  return page.evaluate(() => Promise.race([window.dragProbe.done.then(d => [d, window.dragProbe.events]),
    new Promise(r => setTimeout(() => r([['timeout'], []]), 15000))]));
}

test('drag:start drags the file and answers once the drag ends', async () => {
  const proc = await launch();
  try {
    const page = await connect(proc);
    let id;
    await until(() => (id = visibleWindow(proc)) !== null, 5000, 'the window to show');
    const file = await page.evaluate(png => window.__TESVO__.invoke('temp_image', { data: png, ext: 'png' }), PNG);
    let answer, events;
    for (let attempt = 0; attempt < 3; attempt++) {
      [answer, events] = await dragOnce(page, id, file);
      // A press that another test's window took instead of ours leaves no button held here: no drag, no event.
      if (events.length) break;
    }
    assert.deepEqual(answer, ['ok', null]);
    assert.equal(events.length, 1);
    assert.ok(['Dropped', 'Cancelled'].includes(events[0].result), JSON.stringify(events));

    // With the button held, any file but the program's own drag-out files is refused, existing or not, and a
    // drag-out file as the drag picture does not let another file through.
    const other = join(proc.home, 'shot.png');
    writeFileSync(other, Buffer.from(PNG, 'base64'));
    const own = 'drag:start: only a drag-out file of this program can be dragged';
    for (const [item, image] of [[other, other], ['/nonexistent/x.png', '/nonexistent/x.png'], [other, file], [file, other]]) {
      let refused;
      for (let attempt = 0; attempt < 3 && !refused; attempt++) {
        const [reply, got] = await dragOnce(page, id, item, image);
        assert.deepEqual(got, [], 'no drag started');
        if (reply[0] === 'err') refused = reply[1];
      }
      assert.equal(refused, own, `${item} ${image}`);
    }
  } finally {
    await stop(proc);
  }
});

test('the drag-out button pressed and released at once leaves no error in the status line', async () => {
  const home = newHome();
  const proc = await launch({ home, extraEnv: { XDG_RUNTIME_DIR: home } });
  try {
    const page = await connect(proc);
    let id;
    await until(() => (id = visibleWindow(proc)) !== null, 5000, 'the window to show');
    const files = () => { try { return readdirSync(join(proc.home, 'Tesvo')); } catch { return []; } };
    const box = await page.evaluate(() => (r => [r.x + r.width / 2, r.y + r.height / 2])(document.getElementById('drag').getBoundingClientRect()));
    // The start-up line (the active shortcut) is there first; the press must add nothing to it.
    const status = () => page.evaluate(() => document.getElementById('status').textContent);
    await until(async () => (await status()) !== '', 10000, 'the start-up line');
    const before = await status();
    let made = false;
    for (let attempt = 0; attempt < 3 && !made; attempt++) {
      execFileSync('xdotool', ['windowraise', id]);
      execFileSync('xdotool', ['mousemove', '--window', id, String(Math.round(box[0])), String(Math.round(box[1]))]);
      execFileSync('xdotool', ['mousedown', '1']);
      execFileSync('xdotool', ['mouseup', '1']);
      // The press makes the drag-out file and then finds the button released.
      try { await until(() => files().length > 0, 20000, 'the drag-out file'); made = true; } catch { /* the press went to another window */ }
    }
    assert.ok(made, 'the press reached the drag-out button');
    await sleep(1000);
    assert.equal(await status(), before);
  } finally {
    await stop(proc);
  }
});

test('Ctrl+wheel does not zoom the page, and the page still gets the wheel event', async () => {
  // A display of its own: on the shared one another test's window can come up over ours and take the wheel.
  const [xvfb, display] = await ownDisplay(1920, 1080);
  const env = { ...process.env, DISPLAY: display };
  const x = args => execFileSync('xdotool', args, { env });
  const proc = await launch({ extraEnv: { DISPLAY: display } });
  try {
    const page = await connect(proc);
    let id;
    await until(() => (id = visibleWindow(proc, env)) !== null, 5000, 'the window to show');
    await page.evaluate(() => { window.wheelSeen = 0; window.addEventListener('wheel', e => { if (e.ctrlKey) window.wheelSeen++; }); });
    x(['mousemove', '--window', id, '600', '400']);
    x(['keydown', 'ctrl']);
    try {
      for (let i = 0; i < 3; i++) x(['click', '4']);
    } finally {
      x(['keyup', 'ctrl']);
    }
    await sleep(300);
    const r = await page.evaluate(() => ({ ratio: window.devicePixelRatio, width: window.innerWidth, seen: window.wheelSeen }));
    assert.equal(r.ratio, 1);
    assert.equal(r.width, 1320);
    assert.ok(r.seen > 0, 'the page saw the wheel');
  } finally {
    await stop(proc);
    xvfb.kill();
  }
});
