// The window's own members: location (whose assignment navigates nowhere),
// console, the dialogs, window.open and history (each a printed line), and
// a message for each browser feature the runner does not have.
function installWindow(global, natives, page, loop) {
  function readOnly(object, name, value) {
    Object.defineProperty(object, name, { value: value, enumerable: true });
  }
  function navigate(what) { natives.print('navigate', what + ' (not followed)'); }

  var location = {};
  Object.keys(page.location).forEach(function (part) {
    Object.defineProperty(location, part, {
      enumerable: true,
      get: function () { return page.location[part]; },
      set: function (value) { navigate('location.' + part + ' = ' + text(value)); }
    });
  });
  readOnly(location, 'assign', function (url) { navigate('location.assign(' + text(url) + ')'); });
  readOnly(location, 'replace', function (url) { navigate('location.replace(' + text(url) + ')'); });
  readOnly(location, 'reload', function () { navigate('location.reload()'); });
  readOnly(location, 'toString', function () { return page.location.href; });
  Object.preventExtensions(location);
  var locationProperty = {
    enumerable: true,
    get: function () { return location; },
    set: function (value) { navigate('location = ' + text(value)); }
  };
  Object.defineProperty(global, 'location', locationProperty);
  ['window', 'self', 'top', 'parent', 'frames'].forEach(function (name) {
    Object.defineProperty(global, name, { get: function () { return global; }, enumerable: true });
  });
  readOnly(global, 'opener', null);
  readOnly(global, 'frameElement', null);
  readOnly(global, 'closed', false);
  global.name = '';

  var console = {};
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
    console[level] = function () {
      natives.print('console.' + level, consoleText(arguments));
    };
  });
  // As Firefox words a failed assertion: its data after "Assertion failed: ",
  // or the method's name when it has none; the page fails by it.
  console.assert = function (condition) {
    if (condition) return;
    var data = Array.prototype.slice.call(arguments, 1);
    var parts = data.map(function (value, i) {
      return i === 0 && typeof value === 'string' ? value : inspect(value, 0, []);
    });
    var frame = pageFrameOf(new Error().stack, 1);
    natives.assertFailed('Assertion failed: ' + (parts.length ? parts.join(' ') : 'console.assert'),
                         frame ? frame.file : '', frame ? frame.line : 0);
  };
  console.trace = console.debug;
  console.dir = console.log;
  global.console = console;

  global.alert = function (message) {
    natives.print('alert', arguments.length ? text(message) : '');
  };
  global.confirm = function (message) {
    var answer = page.answers.confirm;
    natives.print('confirm', (arguments.length ? text(message) : '') + ' -> ' + answer);
    return answer;
  };
  global.prompt = function (message, value) {
    var answer = page.answers.prompt;
    natives.print('prompt', (arguments.length ? text(message) : '') + ' -> ' +
                  (answer === null ? 'null' : JSON.stringify(answer)));
    return answer;
  };
  global.open = function (url, target) {
    natives.print('window.open', (url === undefined ? '' : text(url)) +
                  (target === undefined ? '' : ' in ' + text(target)) + ' (not opened)');
    return null;
  };
  global.close = function () { natives.print('window.close', '(not closed)'); };
  global.focus = global.blur = global.print = function () {};
  global.scrollTo = global.scrollBy = global.resizeTo = global.moveTo = function () {};
  global.history = {
    length: 1, state: null,
    back: function () { navigate('history.back()'); },
    forward: function () { navigate('history.forward()'); },
    go: function (delta) { navigate('history.go(' + text(delta) + ')'); },
    pushState: function (state, title, url) { navigate('history.pushState(' + text(url) + ')'); },
    replaceState: function (state, title, url) { navigate('history.replaceState(' + text(url) + ')'); }
  };
  global.screen = { width: 1280, height: 1024, availWidth: 1280, availHeight: 984,
                    colorDepth: 24, pixelDepth: 24 };
  global.innerWidth = 1280;
  global.innerHeight = 900;
  global.devicePixelRatio = 1;

  function where() {
    var frame = pageFrameOf(new Error().stack, 1);
    return frame ? frame.file + ':' + frame.line : '';
  }
  global.setTimeout = function (callback, delay) {
    return loop.setTimer(callback, delay, Array.prototype.slice.call(arguments, 2), false, where());
  };
  global.setInterval = function (callback, delay) {
    return loop.setTimer(callback, delay, Array.prototype.slice.call(arguments, 2), true, where());
  };
  global.clearTimeout = global.clearInterval = function (id) { loop.clearTimer(id); };
  global.requestAnimationFrame = function (callback) {
    return loop.setTimer(function () { callback(loop.now()); }, 16, [], false, where());
  };
  global.cancelAnimationFrame = global.clearTimeout;
  global.btoa = btoa;
  global.atob = atob;

  function lacking(name, why) {
    return function () {
      throw new Error('npzhost page does not provide ' + name + (why ? ' (' + why + ')' : ''));
    };
  }
  ['localStorage', 'sessionStorage', 'indexedDB'].forEach(function (name) {
    Object.defineProperty(global, name, { get: lacking('window.' + name), enumerable: true });
  });
  [['XMLHttpRequest', 'nothing is fetched'], ['fetch', 'nothing is fetched'],
   ['WebSocket', 'no network'], ['EventSource', 'no network'], ['Worker', ''],
   ['SharedWorker', ''], ['MutationObserver', ''], ['matchMedia', 'no layout or CSS']].forEach(function (entry) {
    if (typeof global[entry[0]] === 'undefined') {
      readOnly(global, entry[0], lacking('window.' + entry[0], entry[1]));
    }
  });
}

// The DOM's interfaces as the window's members (Node, Element,
// HTMLEmbedElement, Event, CustomEvent ...), as in browsers, each naming its
// objects as browsers' do (String(embed) is "[object HTMLEmbedElement]").
function installDomInterfaces(global, impl) {
  Object.keys(impl).forEach(function (name) {
    if (name === 'HTMLParser' || name === 'Window' || name in global) return;
    Object.defineProperty(global, name, { value: impl[name], writable: true, configurable: true });
    var prototype = impl[name].prototype;
    if (prototype && !Object.prototype.hasOwnProperty.call(prototype, Symbol.toStringTag)) {
      Object.defineProperty(prototype, Symbol.toStringTag, { value: name, configurable: true });
    }
  });
}

// btoa and atob: base64 of a string of bytes (characters up to U+00FF).
var BASE64_DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
function base64Error() {
  var error = new Error('String contains an invalid character');
  error.name = 'InvalidCharacterError';
  return error;
}
function btoa(data) {
  var bytes = String(data), out = '';
  for (var i = 0; i < bytes.length; i += 3) {
    var count = Math.min(3, bytes.length - i), group = 0;
    for (var j = 0; j < 3; j++) {
      var code = j < count ? bytes.charCodeAt(i + j) : 0;
      if (code > 255) throw base64Error();
      group = group * 256 + code;
    }
    for (var k = 0; k < 4; k++) out += k <= count ? BASE64_DIGITS.charAt((group >>> (18 - 6 * k)) & 63) : '=';
  }
  return out;
}
function atob(data) {
  var digits = String(data).replace(/[\t\n\f\r ]/g, '');
  if (digits.length % 4 === 0) digits = digits.replace(/==?$/, '');
  if (digits.length % 4 === 1 || /[^A-Za-z0-9+\/]/.test(digits)) throw base64Error();
  var out = '', group = 0, bits = 0;
  for (var i = 0; i < digits.length; i++) {
    group = ((group << 6) | BASE64_DIGITS.indexOf(digits.charAt(i))) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += String.fromCharCode((group >>> bits) & 255);
    }
  }
  return out;
}

function text(value) {
  try {
    return String(value);
  } catch (e) {
    return Object.prototype.toString.call(value);
  }
}

// A value as a browser's console shows it: Object { a: 1 }, Array [ 1, 2 ],
// <embed id="x">; strings quoted inside objects.
function inspect(value, depth, seen) {
  if (typeof value === 'string') return depth ? JSON.stringify(value) : value;
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
    return text(value);
  }
  try {
    if (typeof value.nodeType === 'number' && typeof value.nodeName === 'string') {
      if (value.nodeType !== 1) return value.nodeName;
      var tag = '<' + value.localName;
      for (var i = 0; i < value.attributes.length && i < 4; i++) {
        tag += ' ' + value.attributes[i].name + '="' + value.attributes[i].value + '"';
      }
      return tag + '>';
    }
  } catch (e) {}
  if (value instanceof Error) return text(value);
  if (typeof value === 'function') return 'function ' + (value.name || '') + '()';
  if (seen.indexOf(value) >= 0) return '[circular]';
  if (depth > 2) return Array.isArray(value) ? 'Array [...]' : 'Object {...}';
  seen = seen.concat([value]);
  var parts = [];
  try {
    if (Array.isArray(value)) {
      for (var k = 0; k < value.length && k < 100; k++) parts.push(inspect(value[k], depth + 1, seen));
      return 'Array [' + (parts.length ? ' ' + parts.join(', ') + ' ' : '') + ']';
    }
    var keys = Object.keys(value);
    for (var j = 0; j < keys.length && j < 100; j++) {
      parts.push(keys[j] + ': ' + inspect(value[keys[j]], depth + 1, seen));
    }
  } catch (e) {
    return Object.prototype.toString.call(value);
  }
  return 'Object {' + (parts.length ? ' ' + parts.join(', ') + ' ' : '') + '}';
}
