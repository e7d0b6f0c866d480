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

// Runs a listener or handler as browsers do: an exception in it is
// reported as uncaught and the event goes on to the next listener; it does
// not reach the script that dispatched the event. A stop by --timeout goes
// on unwinding.
function runListener(natives, call, self, args) {
  try {
    return call.apply(self, args);
  } catch (error) {
    if (natives.stopping()) throw error;
    natives.reportError(error);
  }
}
// Every listener and handler the DOM library calls (click(), dispatchEvent) runs so.
function guardListeners(EventTarget, natives) {
  function guarded(call) {
    var guard = function () { return runListener(natives, call, this, arguments); };
    guard.unguarded = call;
    return guard;
  }
  var prototype = EventTarget.prototype;
  var add = prototype.addEventListener;
  prototype.addEventListener = function (type, listener, capture) {
    add.apply(this, arguments);
    var list = this._listeners && this._listeners[type];
    var entry = list && list[list.length - 1];
    if (!entry || entry.listener !== listener || entry.guarded) return;
    entry.guarded = true;
    entry.f = guarded(typeof listener === 'function' ? listener : function (event) {
      if (typeof listener.handleEvent !== 'function') {
        throw new TypeError('handleEvent property of event listener object is not a function.');
      }
      return listener.handleEvent(event);
    });
  };
  // A handler (onclick = f, or an onclick attribute) is a listener too,
  // in the place it took when it was first set: the DOM library calls its
  // handlers before every listener, so it gets none, and the list an entry
  // of ours whose call is the handler of the moment. Setting it to null
  // takes the entry out; set again, it goes to the end.
  prototype._setEventHandler = function (type, handler) {
    var call = typeof handler === 'function' ? handler
             : handler && typeof handler === 'object' ? function (event) { return handler.handleEvent(event); }
             : null;
    // Assigned: a plug-in element's wrapper passes a set on to its element.
    if (!this._npzHandlers) this._npzHandlers = Object.create(null);
    var handlers = this._npzHandlers;
    var entry = handlers[type];
    if (!call) {
      if (entry) {
        var list = this._listeners && this._listeners[type];
        var at = list ? list.indexOf(entry.listed) : -1;
        if (at >= 0) list.splice(at, 1);
      }
      delete handlers[type];
      return;
    }
    if (entry) {
      entry.value = handler;
      entry.call = call;
      return;
    }
    entry = handlers[type] = { value: handler, call: call };
    var listed = { listener: entry, capture: false, guarded: true };
    listed.f = guarded(function (event) {
      var result = entry.call.call(this, event);
      // What a handler's return value means, as the HTML standard says.
      if (event.type === 'mouseover' ? result === true : result === false) event.preventDefault();
      return result;
    });
    entry.listed = listed;
    if (!this._listeners) this._listeners = Object.create(null);
    (this._listeners[type] || (this._listeners[type] = [])).push(listed);
  };
  prototype._getEventHandler = function (type) {
    var entry = this._npzHandlers && this._npzHandlers[type];
    return entry ? entry.value : null;
  };
}
