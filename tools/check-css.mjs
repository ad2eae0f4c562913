// The host's web view runs Chromium 102: keep its style sheets free of features it lacks.
import { readFileSync, readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const src = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const RULES = [
  [/:has\(/, ':has() (Chrome 105)'],
  [/@container\b/, 'container queries (Chrome 105)'],
  [/:modal\b/, ':modal (Chrome 105)'],
  [/\b(?:dvh|svh|lvh)\b/, 'dynamic viewport units (Chrome 108)'],
  [/@layer\b/, null], // supported since 99
];
let bad = 0;
for (const f of readdirSync(src).filter(f => f.endsWith('.css'))) {
  const text = readFileSync(join(src, f), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  for (const [re, what] of RULES) if (what && re.test(text)) { console.error(`${f}: ${what}`); bad++; }
  // Nesting: a selector block opened inside a rule block (not inside an at-rule).
  let depth = 0; const stack = [];
  const tokens = text.match(/[^{};]+\{|\}|[^{};]+;/g) || [];
  for (const t of tokens) {
    if (t.endsWith('{')) {
      const head = t.slice(0, -1).trim();
      if (stack.length && !stack[stack.length - 1].startsWith('@') && !/^(from|to|\d+%)/.test(head)) {
        console.error(`${f}: nested rule "${head}" (CSS nesting, Chrome 112)`); bad++;
      }
      stack.push(head); depth++;
    } else if (t === '}') { stack.pop(); depth--; }
  }
}
if (bad) process.exit(1);
