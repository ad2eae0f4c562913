// A small static server for the page folder on 127.0.0.1, for host-less use and the page tests.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize, extname, sep, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';

export const TYPES = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.json': 'application/json', '.wasm': 'application/wasm',
  '.webp': 'image/webp', '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2', '.onnx': 'application/octet-stream',
};

const defaultRoot = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');

// Resolves to a listening server; `root` is the folder served, `port` 0 picks a free one.
export function serve({ root = defaultRoot, port = 0 } = {}) {
  const base = normalize(root + sep);
  const server = createServer(async (req, res) => {
    let path;
    try { path = decodeURIComponent(new URL(req.url, 'http://x').pathname); } catch { res.writeHead(400).end(); return; }
    // Browsers ask for an icon the page does not have; answer without an error.
    if (path === '/favicon.ico') { res.writeHead(204).end(); return; }
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(base, path));
    if (!file.startsWith(base)) { res.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

function findChromium() {
  const named = process.env.CHROMIUM;
  if (named) return named;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const n of ['chromium', 'chromium-browser', 'google-chrome']) if (existsSync(join(dir, n))) return join(dir, n);
  }
  return null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const port = Number(process.env.PORT || 8417);
  const server = await serve({ port });
  const url = `http://127.0.0.1:${server.address().port}/`;
  console.log(`Tesvo: ${url}`);
  const browser = findChromium();
  if (process.argv.includes('--open') && process.env.DISPLAY && browser) {
    const args = [`--app=${url}`, '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--window-size=1320,860', `--user-data-dir=${join(process.env.HOME || '/tmp', '.config', 'tesvo-browser')}`];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const child = spawn(browser, args, { stdio: 'ignore' });
    child.on('exit', () => server.close());
  }
}
