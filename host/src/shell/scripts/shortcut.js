// The system-wide shortcut service's script interface, attached to the shell's bridge.
(function () {
  'use strict';
  var T = window.__TESVO__;
  if (!T) return;
  var shortcut = {
    register: function (shortcuts, handler) {
      var channel = new T.Channel();
      channel.onmessage = handler;
      return T.invoke('shortcut:register', { shortcuts: [].concat(shortcuts), handler: channel });
    },
    unregister: function (shortcuts) { return T.invoke('shortcut:unregister', { shortcuts: [].concat(shortcuts) }); },
    isRegistered: function (s) { return T.invoke('shortcut:is_registered', { shortcut: s }); },
  };
  Object.defineProperty(T, 'shortcut', { value: Object.freeze(shortcut), enumerable: true });
  if (T.drag && T.shortcut) Object.freeze(T);
})();
