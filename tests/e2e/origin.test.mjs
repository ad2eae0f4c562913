// The window shows only the program's own page: no other page, reached by any route, gets the host's commands.
import { test, before, after } from '../needs.mjs';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, connect, stop, call, until, ORIGIN } from './launch.mjs';

// A foreign page that, given the bridge, takes the screen and writes files, and reports what it got.
const foreign = report => `<!doctype html><script>
(async () => {
  const T = window.__TESVO__;
  const out = { bridge: !!T, transport: !!(window.qt && window.qt.webChannelTransport) };
  if (T) for (const [c, a] of [['save_image', { data: 'AAAA', ext: 'png' }], ['temp_image', { data: 'AAAA', ext: 'png' }],
    ['new_shot', {}], ['get_shot', {}]]) {
    try { out[c] = ['ok', await T.invoke(c, a)]; } catch (e) { out[c] = ['err', String(e)]; }
  }
  await fetch(${JSON.stringify(report)}, { method: 'POST', body: JSON.stringify(out) });
})();
</script>`;

let proc, page, server, base;
const requests = [];

before(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', d => { body += d; });
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, body });
      res.writeHead(200, { 'content-type': 'text/html', 'access-control-allow-origin': '*' });
      res.end(req.url === '/report' ? '' : foreign(`${base}/report`));
    });
  });
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  proc = await launch({ args: ['--tray'] });
  page = await connect(proc);
});
after(async () => { if (proc) await stop(proc); server?.close(); });

const refusals = () => (proc.stderr.match(/refused: only the program's own page is shown/g) || []).length;

// Each route is taken by the page's own script (a timer), as a foreign script in the page would.
const routes = [
  ['a timer setting location.href to a local web server', url => `setTimeout(() => { location.href = ${JSON.stringify(url)}; }, 0);`],
  ['a file: page', () => `setTimeout(() => { location.href = ${JSON.stringify('file://' + join(proc.home, 'foreign.html'))}; }, 0);`],
  ['a link click', url => `const a = document.createElement('a'); a.href = ${JSON.stringify(url)}; a.textContent = 'x';
    document.body.append(a); setTimeout(() => a.click(), 0);`],
  ['a link opening a new window', url => `const a = document.createElement('a'); a.href = ${JSON.stringify(url)}; a.target = '_blank';
    document.body.append(a); setTimeout(() => a.click(), 0);`],
  ['a form submit', url => `const f = document.createElement('form'); f.method = 'post'; f.action = ${JSON.stringify(url)};
    const i = document.createElement('input'); i.name = 'q'; i.value = '1'; f.append(i); document.body.append(f);
    setTimeout(() => f.submit(), 0);`],
  ['a frame', url => `const f = document.createElement('iframe'); f.src = ${JSON.stringify(url)}; document.body.append(f);`],
];

test('no route leads the window away from the program\'s page or gives another page a command', async () => {
  writeFileSync(join(proc.home, 'foreign.html'), foreign(`${base}/report`));
  for (const [name, script] of routes) {
    const refusedBefore = refusals();
    await page.evaluate(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', e => window.__violations.push(e.violatedDirective));
    });
    // Run as a page task: DevTools' own evaluation would not be the page acting.
    await page.evaluate(source => { setTimeout(new Function(source), 0); }, script(`${base}/${name.replace(/\W+/g, '-')}`));
    // The route ends in a refusal: the shell's (on standard error) or the page policy's.
    await until(async () => refusals() > refusedBefore ||
      await page.evaluate(() => window.__violations.length > 0).catch(() => false), 10000, `${name} to be refused`);
    assert.equal(page.url().startsWith(ORIGIN), true, `${name}: the window left the page for ${page.url()}`);
    assert.deepEqual(await call(page, 'get_shot', {}), ['err', 'Brak zrzutu.'], `${name}: the page's bridge still answers`);
  }
  assert.deepEqual(requests, [], 'a foreign page was requested or reported');
  const saved = join(proc.home, 'Pictures', 'Tesvo');
  assert.ok(!existsSync(saved) || readdirSync(saved).length === 0, 'a foreign page saved a file');
});
