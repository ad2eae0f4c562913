// Helpers for driving the screenshot editor in tests: fixture pictures and real-ish input.

// A PNG made in the page: a w x h picture with four coloured quadrants and black writing in the middle.
export async function png(page, w = 640, h = 400, seed = 0) {
  const b64 = await page.evaluate(([w, h, seed]) => {
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    const x = c.getContext('2d');
    const hues = ['#e33', '#3a3', '#33e', '#ee3'];
    for (let i = 0; i < 4; i++) { x.fillStyle = hues[(i + seed) % 4]; x.fillRect((i % 2) * w / 2, (i >> 1) * h / 2, w / 2, h / 2); }
    x.fillStyle = '#fff'; x.fillRect(w * 0.2, h * 0.4, w * 0.6, h * 0.2);
    x.fillStyle = '#000'; x.font = `bold ${Math.max(8, h * 0.12)}px sans-serif`; x.fillText('hasło123 ' + seed, w * 0.22, h * 0.55);
    return c.toDataURL('image/png').split(',')[1];
  }, [w, h, seed]);
  return Buffer.from(b64, 'base64');
}

// Chooses a file through the "+ Nowy screen" picker (no host), as a person would.
export async function chooseFile(page, buffer, name = 'shot.png', mimeType = 'image/png') {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#new')]);
  await chooser.setFiles({ name, mimeType, buffer });
}

// Fires a paste or drop carrying files (or text) at the page, the way the browser delivers them.
export async function transfer(page, kind, files, text) {
  await page.evaluate(([kind, files, text]) => {
    const dt = new DataTransfer();
    for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.b64), c => c.charCodeAt(0))], f.name, { type: f.type }));
    if (text) dt.setData('text/plain', text);
    const e = kind === 'paste'
      ? new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true })
      : new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
  }, [kind, files.map(f => ({ name: f.name || 'a.png', type: f.type ?? 'image/png', b64: f.buffer.toString('base64') })), text]);
}

// A plain view of the editor's state for assertions.
export function view(page) {
  return page.evaluate(() => ({
    s: { ...state.s },
    shots: state.shots.map(i => i && { w: i.naturalWidth, h: i.naturalHeight, id: i.dataset.id || null }),
    notes: state.notes.map(n => ({ ...n })),
    bg: !!state.bgImage,
    slot: state.slot, tool: state.tool, color: state.color, selected: state.selected, preset: state.preset,
    past: past.length, future: future.length,
    status: $('status').textContent,
    undo: $('undo').disabled, redo: $('redo').disabled,
  }));
}

export const settle = page => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));

// Waits until the status line or state reaches a condition evaluated in the page. The bound is generous: an
// export that takes a quarter of a second here took seconds on a loaded CI machine. A failure names the status
// line, which tells a slow export from a failed one.
export async function until(page, fn, arg) {
  try {
    return await page.waitForFunction(fn, arg, { timeout: 20000 });
  } catch (e) {
    const line = await page.evaluate(() => document.getElementById('status')?.textContent ?? null).catch(() => null);
    e.message += `\nstatus line: ${JSON.stringify(line)}`;
    throw e;
  }
}

// Drags the pointer over the preview canvas between two points given as fractions of the canvas.
export async function dragOnCanvas(page, from, to, steps = 8) {
  const box = await page.locator('#canvas').boundingBox();
  await page.mouse.move(box.x + from[0] * box.width, box.y + from[1] * box.height);
  await page.mouse.down();
  await page.mouse.move(box.x + to[0] * box.width, box.y + to[1] * box.height, { steps });
  await page.mouse.up();
}

export async function clickCanvas(page, at) {
  const box = await page.locator('#canvas').boundingBox();
  await page.mouse.click(box.x + at[0] * box.width, box.y + at[1] * box.height);
}

export const tool = (page, id) => page.click(`#tools [data-tool="${id}"]`);
export const tile = (page, name) => page.locator('#templates .tile', { hasText: name }).first().click();
