// The thumbnail editor keeps every name inside this closure; it reaches the screenshot editor only through
// $, invoke, readFile, base64, ICONS, state, newCanvas, fillRound, asset and ort.
(() => {
  const view = $('thumbs');
  view.innerHTML = `<header>
    <svg class="logo" viewBox="0 0 64 64" aria-hidden="true"><rect width="64" height="64" rx="14" fill="#C8321B"/><rect x="13" y="13" width="38" height="38" fill="none" stroke="#FFF3EC" stroke-width="5"/><rect x="24" y="24" width="16" height="16" fill="#FFF3EC"/></svg>
    <b>Tesvo</b>
    <div class="modes"><button data-mode="screens">Screeny</button><button class="on">Miniaturki</button></div>
  </header><main><canvas id="tCanvas" width="1280" height="720"></canvas></main>`;

  let ready = false;
  function draw() {}
  function applyPreset() {}
  function buildStrip() {}

  // The view switch between the two editors.
  async function show(thumbs) {
    $('editor').hidden = thumbs;
    view.hidden = !thumbs;
    if (!thumbs) return;
    if (ready) { draw(); return; }
    ready = true;
    await Promise.all([
      document.fonts.load('700 80px Unbounded', 'ZAŻÓŁĆ').catch(() => {}),
      document.fonts.load("700 80px 'Space Grotesk'", 'Zażółć').catch(() => {}),
    ]);
    applyPreset('ETS2', false);
    buildStrip();
  }

  document.querySelector('#editor [data-mode="thumbs"]').addEventListener('click', () => show(true));
  view.querySelector('[data-mode="screens"]').addEventListener('click', () => show(false));
})();
