// The shell's script bridge: command call, channels and events over the engine's web channel.
(function () {
  'use strict';
  // Only the program's own page, in the window's main frame, gets the bridge.
  if (location.protocol !== 'tesvo:' || location.host !== 'localhost' || window.top !== window) return;
  // Large arguments travel in pieces: the engine's IPC refuses one very large message.
  var PIECE = 4 * 1024 * 1024;
  var nextCall = 1;
  var nextChannel = 1;
  var pending = new Map();
  var channels = new Map();
  var queue = [];
  var remote = null;
  var system = '';

  // A minimal client of the web channel protocol, for the one object the host publishes.
  function connect(attempt) {
    var transport = window.qt && window.qt.webChannelTransport;
    if (!transport) {
      if (attempt < 200) setTimeout(function () { connect(attempt + 1); }, 5);
      return;
    }
    var methods = {};
    var signals = {};
    var waiting = new Map();
    var nextMessage = 1;
    function send(message) { transport.send(JSON.stringify(message)); }
    function index(list, name) {
      for (var i = 0; i < list.length; i++) {
        var n = list[i][0];
        if (n === name || n.indexOf(name + '(') === 0) return list[i][1];
      }
      return -1;
    }
    transport.onmessage = function (event) {
      var m = typeof event.data === 'string' ? JSON.parse(event.data) : event.data;
      if (m.type === 10) {
        var done = waiting.get(m.id);
        waiting.delete(m.id);
        if (done) done(m.data);
      } else if (m.type === 1 && m.object === 'tesvo') {
        if (m.signal === signals.reply) settle(m.args[0], m.args[1], m.args[2]);
        else if (m.signal === signals.channelMessage) toChannel(m.args[0], m.args[1]);
      }
    };
    var initId = nextMessage++;
    waiting.set(initId, function (data) {
      var o = data && data.tesvo;
      if (!o) return;
      methods.send = index(o.methods, 'send');
      (o.properties || []).forEach(function (p) { if (p[1] === 'system') system = String(p[3]); });
      signals.reply = index(o.signals, 'reply');
      signals.channelMessage = index(o.signals, 'channelMessage');
      send({ type: 7, object: 'tesvo', signal: signals.reply });
      send({ type: 7, object: 'tesvo', signal: signals.channelMessage });
      send({ type: 4 });
      remote = function (id, piece, last) {
        send({ type: 6, object: 'tesvo', method: methods.send, args: [id, piece, last], id: nextMessage++ });
      };
      var q = queue;
      queue = [];
      q.forEach(function (f) { f(); });
    });
    send({ type: 3, id: initId });
  }

  function settle(id, ok, text) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    var value;
    try { value = JSON.parse(text); } catch (e) { value = text; }
    if (ok) p.resolve(value); else p.reject(value);
  }

  function toChannel(id, text) {
    var c = channels.get(id);
    if (!c || typeof c.onmessage !== 'function') return;
    var value;
    try { value = JSON.parse(text); } catch (e) { return; }
    c.onmessage(value);
  }

  function Channel() {
    if (!(this instanceof Channel)) throw new TypeError('Channel must be called with new');
    var id = nextChannel++;
    Object.defineProperty(this, 'id', { value: id, enumerable: true });
    this.onmessage = null;
    channels.set(id, this);
  }
  Channel.prototype.toJSON = function () { return '__CHANNEL__:' + this.id; };

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try {
        text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      var go = function () {
        for (var at = 0; at + PIECE < text.length; at += PIECE) remote(id, text.slice(at, at + PIECE), false);
        remote(id, text.slice(at), true);
      };
      if (remote) go(); else queue.push(go);
    });
  }

  function listen(event, handler) {
    var channel = new Channel();
    channel.onmessage = handler;
    return invoke('event:listen', { event: event, handler: channel }).then(function (eventId) {
      return function unlisten() {
        channels.delete(channel.id);
        return invoke('event:unlisten', { event: event, eventId: eventId });
      };
    });
  }

  // fetch() of the page's own scheme fails in this engine; same-origin reads go over XMLHttpRequest.
  var originalFetch = window.fetch;
  function sameOriginFetch(input, init) {
    var url;
    var method = (init && init.method) || (input && typeof input === 'object' && input.method) || 'GET';
    try { url = new URL(typeof input === 'object' && input.url ? input.url : String(input), location.href); } catch (e) { url = null; }
    var local = url && url.protocol === location.protocol && url.host === location.host;
    if (!local || (method !== 'GET' && method !== 'HEAD')) return originalFetch.apply(this, arguments);
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open(method, url.href);
      xhr.responseType = 'arraybuffer';
      xhr.onload = function () {
        var type = xhr.getResponseHeader('content-type');
        resolve(new Response(method === 'HEAD' ? null : xhr.response,
          { status: xhr.status || 200, headers: type ? { 'content-type': type } : {} }));
      };
      xhr.onerror = function () { reject(new TypeError('Failed to fetch')); };
      xhr.send();
    });
  }
  if (originalFetch) window.fetch = sameOriginFetch;

  // Page zoom by the mouse wheel is off: the engine zooms on a Ctrl+wheel that the page leaves alone.
  // The page's own wheel handlers still receive the event.
  window.addEventListener('wheel', function (e) { if (e.ctrlKey) e.preventDefault(); }, { capture: true, passive: false });

  var bridge = {};
  [['invoke', invoke], ['Channel', Channel], ['listen', listen]].forEach(function (m) {
    Object.defineProperty(bridge, m[0], { value: m[1], enumerable: true });
  });
  // The host's system ("linux", "windows"): known once the channel is up, so before any command's answer.
  Object.defineProperty(bridge, 'system', { get: function () { return system; }, enumerable: true });
  Object.defineProperty(window, '__TESVO__', { value: bridge, enumerable: false });
  connect(0);
})();
