// The drag-out service's script interface, attached to the shell's bridge.
(function () {
  'use strict';
  var T = window.__TESVO__;
  if (!T) return;
  function startDrag(options) {
    var o = options || {};
    return T.invoke('drag:start', { item: o.item, image: o.image, onEvent: o.onEvent || new T.Channel() });
  }
  Object.defineProperty(T, 'drag', { value: Object.freeze({ startDrag: startDrag }), enumerable: true });
  if (T.drag && T.shortcut) Object.freeze(T);
})();
