import compat from 'eslint-plugin-compat';
import globals from 'globals';
import { readFileSync, existsSync } from 'node:fs';

// Newer built-ins that the host's Chromium 102 lacks and that the compat data cannot see on instances.
const tooNew = ['toSorted', 'toReversed', 'toSpliced', 'groupBy', 'withResolvers', 'checkVisibility']
  .map(property => ({ property, message: 'not in Chromium 102' }));

// The page's classic scripts share one global scope in this order: each sees the top-level names of those before it.
const ORDER = ['src/devices/devices.js', 'src/render.js', 'src/app.js', 'src/thumbs.js'];
const topLevel = file => existsSync(file)
  ? [...readFileSync(file, 'utf8').matchAll(/^(?:async\s+)?(?:function\*?\s+|const\s+|let\s+|var\s+|class\s+)([A-Za-z_$][\w$]*)/gm)].map(m => m[1])
  : [];
const scriptConfigs = ORDER.map((file, i) => ({
  files: [file],
  languageOptions: {
    globals: Object.fromEntries(ORDER.slice(0, i).flatMap(topLevel).map(n => [n, 'readonly'])),
  },
}));

export default [
  { ignores: ['src/vendor/**', 'src/fonts/**', 'node_modules/**', 'build/**'] },
  {
    files: ['src/**/*.js'],
    plugins: { compat },
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: { ...globals.browser, ort: 'readonly' } },
    settings: { browsers: ['Chrome 102'] },
    rules: {
      'compat/compat': 'error',
      'no-restricted-properties': ['error', ...tooNew],
      'no-undef': 'error',
      'no-unused-vars': ['error', { vars: 'local', args: 'none' }],
    },
  },
  ...scriptConfigs,
  // The PNG encoder runs as a worker of its own, outside the page's shared scope.
  { files: ['src/png-worker.js'], languageOptions: { globals: { ...globals.worker } } },
  {
    files: ['tests/**/*.mjs', 'tools/**/*.mjs', 'bench/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
];
