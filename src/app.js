// The screenshot editor. Its first lines are the page's bridge to the host, its last lines the start-up.
const $ = id => document.getElementById(id);
// The shell injects its bridge before any page script runs; a plain browser has none.
const T = window.__TESVO__;
const invoke = T && T.invoke;

function status(text) { $('status').textContent = text; }

function sync() { draw(); }

let queued = false;
function draw() {
  if (queued) return;
  queued = true;
  requestAnimationFrame(() => { queued = false; paint(); });
}

function paint() {
  const canvas = $('canvas');
  if (typeof renderArt === 'function') renderArt(canvas, 1600, 1000, {}, [null, null, null], null);
}

// Files dragged onto the window are offered to the editors and never replace the page.
for (const type of ['dragover', 'drop']) window.addEventListener(type, e => e.preventDefault());

// Start-up: first panel and paint, then one more paint when each face with Polish letters has arrived.
sync();
document.fonts.load('700 60px Unbounded', 'Zażółć').then(draw);
document.fonts.load("700 40px 'Space Grotesk'", 'Zażółć').then(draw);
