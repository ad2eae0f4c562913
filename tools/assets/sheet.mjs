// Contact sheet of the renders drawn through the page's own renderer: every device at five yaws with a test
// screenshot warped in, and the scenes with devices on them. Usage: node tools/assets/sheet.mjs [out.png]
import { writeFileSync } from 'node:fs';
import { start } from '../../tests/page/harness.mjs';

const out = process.argv[2] || '/tmp/assets-sheet.png';
const env = await start();
try {
  const context = await env.browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  page.on('pageerror', e => console.error('page:', String(e)));
  await page.route(env.base + 'sheet.html', r => r.fulfill({
    contentType: 'text/html',
    body: '<!doctype html><meta charset="utf-8"><script src="devices/devices.js"></script><script src="render.js"></script>',
  }));
  await page.goto(env.base + 'sheet.html');
  const draw = () => page.evaluate(async () => {
    const shot = newCanvas(900, 1600);
    const g = shot.getContext('2d');
    const grad = g.createLinearGradient(0, 0, 900, 1600);
    grad.addColorStop(0, '#1F6FEB');
    grad.addColorStop(1, '#F0883E');
    g.fillStyle = grad;
    g.fillRect(0, 0, 900, 1600);
    g.strokeStyle = 'rgba(255,255,255,0.8)';
    g.lineWidth = 6;
    for (let x = 0; x <= 900; x += 100) { g.beginPath(); g.moveTo(x, 0); g.lineTo(x, 1600); g.stroke(); }
    for (let y = 0; y <= 1600; y += 100) { g.beginPath(); g.moveTo(0, y); g.lineTo(900, y); g.stroke(); }
    g.strokeStyle = '#FFD23F';
    g.lineWidth = 14;
    g.strokeRect(7, 7, 886, 1586);
    g.fillStyle = '#fff';
    g.font = '700 120px sans-serif';
    g.fillText('Tesvo', 240, 820);
    const s = { W: 1600, H: 1100, device: 'iphone', count: 1, tilt: 30, shadow: 60, pad: 8, radius: 20, bg: 0,
      scene: '', title: '', fill: true, ox: 0.5, oy: 0.5 };
    const types = Object.keys(DEVICE3D);
    const yaws = [-32, -16, 0, 16, 32];
    const cell = 300, label = 22;
    const scenes = [['biurko', 'macbook', 2], ['podium', 'iphone', 3], ['noc', 'monitor', 1], ['dlon', 'iphone', 1],
      ['dlon', 'android', 1], ['biurko', 'watch', 3], ['podium', 'tv', 1], ['noc', 'handheld', 2]];
    const sw = 480, sh = 330;
    const sheet = newCanvas(cell * yaws.length, (cell + label) * types.length + (sh + label) * Math.ceil(scenes.length / 3));
    const c = sheet.getContext('2d');
    c.fillStyle = '#8A8A92';
    c.fillRect(0, 0, sheet.width, sheet.height);
    c.font = '16px sans-serif';
    types.forEach((type, r) => yaws.forEach((yaw, i) => {
      const [, , bw, bh] = DEVICE3D[type][yaw].box;
      const k = Math.min((cell - 20) / bw, (cell - 20) / bh);
      const dev = device3d(type, yaw, k, shot, s);
      const x = i * cell, y = r * (cell + label);
      c.drawImage(dev, x + (cell - dev.width) / 2, y + label + (cell - dev.height) / 2);
      c.fillStyle = '#fff';
      c.fillText(`${type} ${yaw}`, x + 6, y + 16);
    }));
    const top = types.length * (cell + label);
    const art = document.createElement('canvas');
    scenes.forEach(([scene, device, count], i) => {
      renderArt(art, 1600, 1100, { ...s, scene, device, count, tilt: 40 }, [shot, null, null], null);
      const x = (i % 3) * sw, y = top + Math.floor(i / 3) * (sh + label);
      c.drawImage(art, x, y + label, sw, sh);
      c.fillStyle = '#fff';
      c.fillText(`${scene} ${device} ×${count}`, x + 6, y + 16);
    });
    return sheet.toDataURL('image/png');
  });
  await draw();
  await page.evaluate(() => spritesReady());
  const url = await draw();
  writeFileSync(out, Buffer.from(url.split(',')[1], 'base64'));
  console.log(`sheet: ${out}`);
} finally {
  await env.close();
}
