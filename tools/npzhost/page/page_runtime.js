// The page's browser objects, made once before the page's own scripts run.
// Called with the global object, the host's natives and the page's facts;
// returns what the runner drives the page with. Page script never sees the
// natives.
(function (global, natives, page) {
  'use strict';

  function constant(object, name, value) {
    Object.defineProperty(object, name, {
      value: value, writable: false, enumerable: true, configurable: false
    });
  }

  function text(value) {
    try {
      return String(value);
    } catch (e) {
      return Object.prototype.toString.call(value);
    }
  }

  // Browsers navigate when location is assigned; a page run here has nowhere
  // to go, so location and each of its parts stay what the URL gave.
  var location = {};
  Object.keys(page.location).forEach(function (part) {
    constant(location, part, page.location[part]);
  });
  constant(location, 'toString', function () { return location.href; });
  Object.freeze(location);
  constant(global, 'window', global);
  constant(global, 'self', global);
  constant(global, 'location', location);

  var console = {};
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    console[level] = function () {
      natives.print('console.' + level, Array.prototype.map.call(arguments, text).join(' '));
    };
  });
  global.console = console;
  global.alert = function (message) {
    natives.print('alert', arguments.length ? text(message) : '');
  };

  var listeners = { window: {}, document: {} };
  function listenerList(target, type) {
    var lists = listeners[target];
    return Object.prototype.hasOwnProperty.call(lists, type) ? lists[type] : (lists[type] = []);
  }
  function eventTarget(target, object) {
    object.addEventListener = function (type, listener) {
      var list = listenerList(target, String(type));
      if (listener && list.indexOf(listener) < 0) list.push(listener);
    };
    object.removeEventListener = function (type, listener) {
      var list = listenerList(target, String(type));
      var at = list.indexOf(listener);
      if (at >= 0) list.splice(at, 1);
    };
  }
  eventTarget('window', global);

  function attribute(info, name) {
    name = String(name).toLowerCase();
    for (var i = 0; i < info.attributes.length; i++) {
      if (info.attributes[i][0] === name) return info.attributes[i][1];
    }
    return null;
  }

  // An element answers first with the plug-in object's members, as a
  // browser's plug-in element does, then with its own.
  function element(info) {
    var dom = {
      tagName: info.tag.toUpperCase(),
      nodeName: info.tag.toUpperCase(),
      id: attribute(info, 'id') || '',
      type: attribute(info, 'type') || '',
      getAttribute: function (name) { return attribute(info, name); },
      hasAttribute: function (name) { return attribute(info, name) !== null; },
      toString: function () {
        return info.tag === 'embed' ? '[object HTMLEmbedElement]' : '[object HTMLObjectElement]';
      }
    };
    return info.handle < 0 ? dom : pluginObject(info.handle, dom);
  }

  function pluginObject(handle, dom) {
    // The get trap is native; `methods` keeps one function per method name,
    // and the plug-in is still asked at every read.
    return new Proxy(function () {}, {
      handle: handle,
      methods: Object.create(null),
      dom: dom,
      get: natives.get,
      set: function (target, name, value) {
        if (typeof name === 'string' && natives.hasProperty(handle, name)) {
          natives.setProperty(handle, name, value);
        } else {
          target[name] = value;
        }
        return true;
      },
      has: function (target, name) {
        return (typeof name === 'string' && natives.memberKind(handle, name) !== 0) ||
            name in dom || name in target;
      },
      apply: function (target, self, args) {
        return natives.invokeDefault(handle, args);
      }
    });
  }

  var elements = page.elements.map(element);
  var document = {
    location: location,
    embeds: elements.filter(function (e, i) { return page.elements[i].tag === 'embed'; }),
    getElementById: function (id) {
      id = String(id);
      for (var i = 0; i < elements.length; i++) {
        if (attribute(page.elements[i], 'id') === id) return elements[i];
      }
      return null;
    },
    getElementsByTagName: function (name) {
      name = String(name).toLowerCase();
      return elements.filter(function (e, i) {
        return name === '*' || page.elements[i].tag === name;
      });
    }
  };
  eventTarget('document', document);
  constant(global, 'document', document);

  // Timers run on a virtual clock: in time order, then in order of setting,
  // with no real waiting.
  var now = 0, lastId = 0, order = 0, timers = [];
  function setTimer(callback, delay, args, repeat) {
    delay = Math.max(0, Number(delay) || 0);
    var id = ++lastId;
    timers.push({ id: id, at: now + delay, order: ++order, callback: callback, args: args,
                  interval: repeat ? delay : -1 });
    return id;
  }
  function clearTimer(id) {
    timers = timers.filter(function (timer) { return timer.id !== id; });
  }
  global.setTimeout = function (callback, delay) {
    return setTimer(callback, delay, Array.prototype.slice.call(arguments, 2), false);
  };
  global.setInterval = function (callback, delay) {
    return setTimer(callback, delay, Array.prototype.slice.call(arguments, 2), true);
  };
  global.clearTimeout = clearTimer;
  global.clearInterval = clearTimer;

  function caller(callback, self, args) {
    if (typeof callback === 'function') return function () { callback.apply(self, args); };
    if (callback && typeof callback.handleEvent === 'function') {
      return function () { callback.handleEvent.apply(callback, args); };
    }
    return function () { (0, eval)(text(callback)); };
  }

  function event(type, target) {
    return { type: type, target: target, currentTarget: target, preventDefault: function () {},
             stopPropagation: function () {} };
  }

  // Where an uncaught error arose in the page's own files: the innermost
  // frame of the stack that is not this runtime's.
  function origin(error) {
    var lines = String((error && error.stack) || '').split('\n');
    for (var i = 0; i < lines.length; i++) {
      var frame = /\(([^()]*):(\d+)\)/.exec(lines[i]);
      // Frames the engine marks internal are its own or a native's.
      if (frame && frame[1] !== page.runtimeFile && !/\)\s+internal/.test(lines[i])) {
        return [frame[1], Number(frame[2])];
      }
    }
    if (error && typeof error.lineNumber === 'number' && error.fileName !== page.runtimeFile) {
      return [String(error.fileName || ''), error.lineNumber];
    }
    return ['', 0];
  }

  return {
    // A script object the plug-in handed out, by its handle.
    wrap: function (handle) {
      return pluginObject(handle, { toString: function () { return '[object NPObject]'; } });
    },
    // The calls of one event, in order: the document's listeners, then the
    // window's, then its handler property.
    dispatch: function (type) {
      var calls = [];
      listenerList('document', type).slice().forEach(function (listener) {
        calls.push(caller(listener, document, [event(type, document)]));
      });
      listenerList('window', type).slice().forEach(function (listener) {
        calls.push(caller(listener, global, [event(type, global)]));
      });
      var handler = global['on' + type.toLowerCase()];
      if (typeof handler === 'function') calls.push(caller(handler, global, [event(type, global)]));
      return calls;
    },
    nextTimer: function () {
      if (!timers.length) return null;
      var next = timers[0];
      timers.forEach(function (timer) {
        if (timer.at < next.at || (timer.at === next.at && timer.order < next.order)) next = timer;
      });
      now = next.at;
      if (next.interval < 0) clearTimer(next.id);
      else { next.at = now + next.interval; next.order = ++order; }
      return caller(next.callback, global, next.args);
    },
    describe: function (error) {
      var where = origin(error);
      var message = text(error);
      if (error instanceof SyntaxError) message = message.replace(/ \(line \d+\)$/, '');
      return [message, where[0], where[1]];
    }
  };
})
