// Pointer input on the real window: the drag-out service's file drag, and no page zoom by Ctrl+wheel.
import { test } from '../needs.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, connect, stop, visibleWindow, until, newHome, pointerReady } from './launch.mjs';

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
      // Without a button no drag is even scheduled; a drag's end event would come before its answer.
      await new Promise(r => setTimeout(r, 100));
      return [answer, events];
    }, file);
    assert.deepEqual(answer, ['ok', null]);
    assert.deepEqual(events, []);
  } finally {
    await stop(proc);
  }
});

// Every visible X window of the program: its main window, and the picture that follows the pointer in a drag.
function windowsOf(proc) {
  try {
    return execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(proc.child.pid)], { encoding: 'utf8' }).trim().split('\n');
  } catch {
    return [];
  }
}

// Resolves once the page has seen the pointer event `type` since the last call.
const pointerSeen = (page, type) => until(() => page.evaluate(t => window.pointerSeen.delete(t), type), 15000, `the page's ${type}`);

// Presses on our window, calls drag:start with the button held, moves and releases. `started` waits for the drag's
// picture beside the window; a refused call has answered before the release.
async function pressAndDrag(page, proc, id, item, image, started) {
  await page.evaluate(() => {
    window.pointerSeen = new Set();
    for (const t of ['pointermove', 'pointerdown']) window.addEventListener(t, () => window.pointerSeen.add(t));
  });
  execFileSync('xdotool', ['mousemove', '--window', id, '300', '300']);
  await pointerSeen(page, 'pointermove');
  execFileSync('xdotool', ['mousedown', '1']);
  try {
    await pointerSeen(page, 'pointerdown');
    await page.evaluate(([path, image]) => {
      const T = window.__TESVO__;
      const channel = new T.Channel();
      window.dragProbe = { events: [] };
      channel.onmessage = m => window.dragProbe.events.push(m);
      window.dragProbe.done = T.invoke('drag:start', { item: [path], image, onEvent: channel })
        .then(v => ['ok', v], e => ['err', e]);
    }, [item, image]);
    if (started) {
      // The drag is under way once its picture shows beside the window.
      await until(() => windowsOf(proc).length > 1, 10000, 'the drag to start');
      execFileSync('xdotool', ['mousemove', '--window', id, '360', '340']);
    } else {
      await page.evaluate(() => window.dragProbe.done);
      // Away from the press point, so that the next press's move there is a move.
      execFileSync('xdotool', ['mousemove', '--window', id, '360', '340']);
    }
  } finally {
    execFileSync('xdotool', ['mouseup', '1']);
  }
  return page.evaluate(() => window.dragProbe.done.then(d => [d, window.dragProbe.events]));
}

test('drag:start drags the file and answers once the drag ends', async () => {
  const proc = await launch();
  try {
    const page = await connect(proc);
    let id;
    await until(() => (id = visibleWindow(proc)) !== null, 15000, 'the window to show');
    const file = await page.evaluate(png => window.__TESVO__.invoke('temp_image', { data: png, ext: 'png' }), PNG);
    // Away from the press point, so that the first press's move there is a move.
    await pointerReady(page, id, [360, 340]);
    await page.evaluate(() => {
      window.filesDropped = [];
      window.addEventListener('drop', e => window.filesDropped.push(e.dataTransfer.files.length), true);
    });
    const [answer, events] = await pressAndDrag(page, proc, id, file, file, true);
    assert.deepEqual(answer, ['ok', null]);
    // Released over the window itself: the page takes the file as a drop, as it would one from a file manager.
    assert.deepEqual(events, [{ result: 'Dropped' }]);
    assert.deepEqual(await page.evaluate(() => window.filesDropped), [1]);

    // With the button held, any file but the program's own drag-out files is refused, existing or not, and a
    // drag-out file as the drag picture does not let another file through.
    const other = join(proc.home, 'shot.png');
    writeFileSync(other, Buffer.from(PNG, 'base64'));
    const own = 'drag:start: only a drag-out file of this program can be dragged';
    for (const [item, image] of [[other, other], ['/nonexistent/x.png', '/nonexistent/x.png'], [other, file], [file, other]]) {
      const [reply, got] = await pressAndDrag(page, proc, id, item, image, false);
      assert.deepEqual(got, [], 'no drag started');
      assert.deepEqual(reply, ['err', own], `${item} ${image}`);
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
    await until(() => (id = visibleWindow(proc)) !== null, 15000, 'the window to show');
    const files = () => { try { return readdirSync(join(proc.home, 'Tesvo')); } catch { return []; } };
    const box = await page.evaluate(() => (r => [r.x + r.width / 2, r.y + r.height / 2])(document.getElementById('drag').getBoundingClientRect()));
    // The start-up line (the active shortcut) is there first; the press must add nothing to it.
    const status = () => page.evaluate(() => document.getElementById('status').textContent);
    await until(async () => (await status()) !== '', 10000, 'the start-up line');
    const before = await status();
    await pointerReady(page, id, [Math.round(box[0]) + 40, Math.round(box[1]) + 40]);
    execFileSync('xdotool', ['mousemove', '--window', id, String(Math.round(box[0])), String(Math.round(box[1]))]);
    execFileSync('xdotool', ['mousedown', '1']);
    execFileSync('xdotool', ['mouseup', '1']);
    // The press makes the drag-out file and then finds the button released.
    await until(() => files().length > 0, 20000, 'the drag-out file');
    // An error would follow the file within a bridge round trip (a few milliseconds).
    await sleep(300);
    assert.equal(await status(), before);
  } finally {
    await stop(proc);
  }
});

test('Ctrl+wheel does not zoom the page, and the page still gets the wheel event', async () => {
  const x = args => execFileSync('xdotool', args);
  const proc = await launch();
  try {
    const page = await connect(proc);
    let id;
    await until(() => (id = visibleWindow(proc)) !== null, 15000, 'the window to show');
    await page.evaluate(() => { window.wheelSeen = 0; window.addEventListener('wheel', e => { if (e.ctrlKey) window.wheelSeen++; }); });
    await pointerReady(page, id, [600, 400]);
    x(['keydown', 'ctrl']);
    try {
      for (let i = 0; i < 3; i++) x(['click', '4']);
    } finally {
      x(['keyup', 'ctrl']);
    }
    await until(() => page.evaluate(() => window.wheelSeen > 0), 15000, 'the wheel on the page');
    // A zoom would have changed the page's scale within a frame or two of its wheel event.
    await sleep(100);
    const r = await page.evaluate(() => ({ ratio: window.devicePixelRatio, width: window.innerWidth, seen: window.wheelSeen }));
    assert.equal(r.ratio, 1);
    assert.equal(r.width, 1320);
  } finally {
    await stop(proc);
  }
});
