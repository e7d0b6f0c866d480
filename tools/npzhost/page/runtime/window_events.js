// The window's listeners and handler attributes (window.onload ...): one
// list per event type, a handler attribute holding its place from the
// first time it is set, as the HTML standard's event handlers do; <body
// onload> is the window's onload.
function WindowEvents(global) {
  var lists = Object.create(null);
  var handlers = Object.create(null);
  function listOf(type) { return lists[type] || (lists[type] = []); }

  global.addEventListener = function (type, listener, capture) {
    if (!listener) return;
    var list = listOf(String(type));
    capture = !!capture;
    for (var i = 0; i < list.length; i++) {
      if (list[i].listener === listener && list[i].capture === capture) return;
    }
    list.push({ listener: listener, capture: capture });
  };
  global.removeEventListener = function (type, listener, capture) {
    var list = listOf(String(type));
    capture = !!capture;
    for (var i = 0; i < list.length; i++) {
      if (list[i].listener === listener && list[i].capture === capture) {
        list.splice(i, 1);
        return;
      }
    }
  };
  var types = ['load', 'unload', 'beforeunload', 'pagehide', 'pageshow', 'error', 'resize', 'scroll',
               'message', 'hashchange', 'popstate', 'focus', 'blur', 'online', 'offline'];
  types.forEach(function (type) {
    Object.defineProperty(global, 'on' + type, {
      enumerable: true,
      get: function () { return type in handlers ? handlers[type] : null; },
      set: function (value) {
        value = typeof value === 'function' || (value && typeof value === 'object') ? value : null;
        var list = listOf(type);
        var at = -1;
        for (var i = 0; i < list.length; i++) if (list[i].handler) at = i;
        if (value === null) {
          if (at >= 0) list.splice(at, 1);
          delete handlers[type];
          return;
        }
        handlers[type] = value;
        if (at < 0) list.push({ handler: true });
      }
    });
  });

  // The calls one event makes at the window, in list order.
  this.listeners = function (type) {
    return listOf(type).map(function (entry) {
      return entry.handler ? handlers[type] : entry.listener;
    }).filter(function (listener) { return listener; });
  };
  this.handler = function (type) { return type in handlers ? handlers[type] : null; };

  // The document's <body> holds the window's handlers, as in browsers:
  // body.onload is window.onload, and an onload (onunload ...) attribute of
  // the body, parsed or set later, replaces the window's handler.
  this.forwardFromBody = function (body) {
    types.forEach(function (type) {
      Object.defineProperty(body, 'on' + type, {
        get: function () { return global['on' + type]; },
        set: function (value) { global['on' + type] = value; },
        configurable: true
      });
    });
  };
  this.bodyAttribute = function (body, name, makeHandler) {
    var type = /^on/.test(name) ? name.slice(2) : '';
    if (types.indexOf(type) < 0) return;
    global[name] = body.hasAttribute(name) ? makeHandler(body.getAttribute(name)) : null;
  };
}
