// Helpers for driving the thumbnail editor in tests: opening the view, its state, and input on its canvas.
import { open } from './harness.mjs';

// Opens the page, switches to "Miniaturki" through its button and waits for the first preset and its fonts.
export async function openThumbs(env, options) {
  const page = await open(env, options);
  await page.click('#editor [data-mode="thumbs"]');
  await page.waitForFunction(() => thumbsProbe.doc.layers.length > 0 && document.querySelectorAll('#tPresets canvas').length === 10);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

// A plain copy of the document and view state (canvases as their sizes) for assertions.
export function look(page) {
  return page.evaluate(() => {
    const { doc, ui, past, future } = thumbsProbe;
    const plain = l => Object.fromEntries(Object.entries(l).map(([k, v]) => [k, k === 'canvas' ? { w: v.width, h: v.height } : v]));
    return {
      w: doc.w, h: doc.h, layers: doc.layers.map(plain), sel: ui.sel, tool: ui.tool, color: ui.color, brush: ui.brush,
      past: past.length, future: future.length, status: $('tStatus').textContent,
      undo: $('tUndo').disabled, redo: $('tRedo').disabled, size: $('tSize').value,
    };
  });
}

export const selectedOf = v => v.layers.find(l => l.id === v.sel);

// Screen position of a document point on the shown canvas.
export async function screenAt(page, p) {
  const box = await page.locator('#tCanvas').boundingBox();
  const { w, h } = await page.evaluate(() => ({ w: thumbsProbe.doc.w, h: thumbsProbe.doc.h }));
  return { x: box.x + p.x * box.width / w, y: box.y + p.y * box.height / h, perPixel: box.width / w };
}

// A pointer drag between two document points, in steps, as a person makes it.
export async function dragDoc(page, from, to, steps = 10) {
  const a = await screenAt(page, from), b = await screenAt(page, to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps });
  await page.mouse.up();
}

export async function clickDoc(page, p) {
  const a = await screenAt(page, p);
  await page.mouse.click(a.x, a.y);
}

export const useTool = (page, id) => page.click(`#tTools [data-tool="${id}"]`);

// Chooses a picture through the "Zdjęcie" tool's file picker and waits for a new layer or a status line.
export async function choosePhoto(page, buffer, name = 'foto.png', mimeType = 'image/png') {
  const count = await page.evaluate(() => { $('tStatus').textContent = ''; return thumbsProbe.doc.layers.length; });
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), useTool(page, 'photo')]);
  await chooser.setFiles({ name, mimeType, buffer });
  await page.waitForFunction(n => thumbsProbe.doc.layers.length > n || $('tStatus').textContent, count);
}

// A PNG made in the page by a drawing function given as source text, run with (ctx, w, h).
export async function pngOf(page, w, h, source) {
  const b64 = await page.evaluate(([w, h, source]) => {
    const c = document.createElement('canvas');
    c.width = w; c.height = h;
    new Function('ctx', 'w', 'h', source)(c.getContext('2d'), w, h);
    return c.toDataURL('image/png').split(',')[1];
  }, [w, h, source]);
  return Buffer.from(b64, 'base64');
}
