// Shared set-up for the page tests: the static server over src/ and Debian's Chromium driven by playwright-core.
import { chromium } from 'playwright-core';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { serve } from '../../tools/serve.mjs';
import { unless } from '../needs.mjs';

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = join(dir, 'chromium');
    if (existsSync(p)) return p;
  }
  return '/usr/bin/chromium';
}

unless(!existsSync(chromiumPath()) && `${chromiumPath()} is missing (Debian package chromium)`);

// One browser and one server per test file; call close() in an `after` hook.
export async function start() {
  const server = await serve(process.env.TESVO_PAGE_ROOT ? { root: process.env.TESVO_PAGE_ROOT } : {});
  const base = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--font-render-hinting=none'],
  });
  return {
    base, browser,
    async close() { await browser.close(); await new Promise(r => server.close(r)); },
  };
}

// Opens the editor page. `init` is a script run before the page's own (e.g. a stand-in bridge);
// `routes` maps a path below the page root to a handler for page.route. Console errors and
// requests leaving the origin are collected on the returned page.
export async function open(env, { init, routes = {}, viewport = { width: 1320, height: 860 }, path = 'index.html' } = {}) {
  const context = await env.browser.newContext({ viewport, deviceScaleFactor: 1, acceptDownloads: true });
  const page = await context.newPage();
  page.errors = [];
  page.foreign = [];
  page.on('console', m => { if (m.type() === 'error') page.errors.push(m.text()); });
  page.on('pageerror', e => page.errors.push(String(e)));
  page.on('request', r => { if (!r.url().startsWith(env.base) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) page.foreign.push(r.url()); });
  if (init) await page.addInitScript(init);
  for (const [p, handler] of Object.entries(routes)) await page.route(env.base + p, handler);
  await page.goto(env.base + path);
  await page.waitForFunction(() => document.fonts.status === 'loaded');
  // The editor's first picture stands on a cover of its own for a frame or two; tests read the graphic's canvas.
  await page.waitForFunction(() => !document.getElementById('cover'));
  return page;
}

// A stand-in for the shell's bridge: records every call, and in `answered` each command as its answer is given;
// answers from `replies` (a map from command name to a value, or to {reject: text}), after `delays[name]` ms
// where given; `fields` are further members of the bridge object. Serialisable, so it can be injected.
export function bridgeScript(replies = {}, delays = {}, fields = {}) {
  return `(() => {
    const replies = ${JSON.stringify(replies)};
    const delays = ${JSON.stringify(delays)};
    const fields = ${JSON.stringify(fields)};
    const calls = [];
    const answered = [];
    const listeners = {};
    class Channel { constructor() { this.id = Math.random(); this.onmessage = null; } toJSON() { return '__CHANNEL__:' + this.id; } }
    window.__TESVO__ = Object.freeze({
      invoke(cmd, args) {
        calls.push({ cmd, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
        const r = replies[cmd];
        const answer = () => {
          answered.push(cmd);
          return r && typeof r === 'object' && 'reject' in r ? Promise.reject(r.reject) : Promise.resolve(r === undefined ? null : r);
        };
        return delays[cmd] ? new Promise(ok => setTimeout(ok, delays[cmd])).then(answer) : answer();
      },
      Channel,
      listen(event, handler) { (listeners[event] = listeners[event] || []).push(handler); return Promise.resolve(() => {}); },
      ...fields,
    });
    window.__bridge = { calls, answered, listeners, replies, delays, emit(e) { for (const h of listeners[e] || []) h({ event: e, payload: null }); } };
  })();`;
}
