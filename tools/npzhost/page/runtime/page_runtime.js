// The page: its window, the DOM library's document parsed progressively
// with each script run at its end tag, and the turns of the event loop in a
// browser's order. Returns what the runner drives the page with; page
// script never sees the natives.
//
// The order of a page's life, as the HTML standard's section "The end" (of
// its chapter on parsing) gives it and Gecko follows: scripts as the parser reaches them;
// readyState "interactive" and readystatechange; DOMContentLoaded at the
// document, then at the window; readyState "complete" and readystatechange;
// load at the window (its listeners and onload, <body onload> being that
// onload, in the order they were added); pageshow; then tasks and timers.
// At unload: beforeunload, pagehide, then unload.
function startPage(global, natives, page, domModules) {
  // Until the parse is over, page script runs only inside the scripts the
  // parser reaches; between them only the DOM library and this runtime do.
  var parsing = true;
  var scriptsRunning = 0;
  function onlyLibraryRuns() { return parsing && scriptsRunning === 0; }
  installRegExpStatics(global, natives, onlyLibraryRuns);
  var loop = new EventLoop(natives);
  installClock(global, loop);
  installWindow(global, natives, page, loop);
  installComputedStyle(global);
  var windowEvents = new WindowEvents(global);
  installNavigator(global, page);

  var dom = loadDomModules(domModules, global);
  dom('utils').nyi = function () {
    throw new Error('npzhost page does not provide this DOM feature (its DOM library lacks it)');
  };
  installDomInterfaces(global, dom('impl'));
  guardListeners(dom('EventTarget'), natives);
  // Its style object keeps a style attribute's names in their case (computed_style.js).
  mendStyleNameCase(dom('CSSStyleDeclaration'));
  var MUTATE = dom('MutationConstants');
  var elements = new PluginElements(dom, natives, loop, page);
  var HTMLParser = dom('HTMLParser');
  mendElementStack(HTMLParser);
  var parser = new HTMLParser(page.location.href);
  var doc = parser.document();
  var readyState = 'loading';
  // The page's scripts always see the window (a library reaches
  // getComputedStyle through it); the DOM library, as it ends the parse,
  // finds none to fire its own load at: the runner fires the events.
  Object.defineProperty(doc, 'defaultView', {
    get: function () { return onlyLibraryRuns() ? null : global; }, configurable: true
  });
  Object.defineProperty(doc, 'readyState', {
    get: function () { return readyState; }, set: function () {}, configurable: true
  });
  var styles = installPageStyles(global, doc, natives, page, loop, dom, function () { elements.restyled(doc); });
  var writes = [];
  var documentNames = installDocument(global, doc, natives, writes);
  var forms = installFormControls(global, doc, natives, dom);
  installInlineHandlers(dom('htmlelts'));
  // The encoding the page was decoded with, by its three names.
  ['characterSet', 'charset', 'inputEncoding'].forEach(function (name) {
    Object.defineProperty(doc, name, { get: function () { return page.encoding.name; }, configurable: true });
  });
  Object.defineProperty(global, 'document', { value: doc, enumerable: true });

  // Where the script that runs now came from, for document.write's scripts.
  var running = { file: page.fileName, line: 0 };
  function runScript(script, line) {
    var type = script.getAttribute('type');
    var language = script.getAttribute('language');
    if (type !== null ? !isJavaScript(type) : language !== null && !isJavaScript('text/' + language)) {
      natives.note('script', 'skipped: type ' + (type !== null ? type : 'language ' + language));
      return;
    }
    elements.flush();
    var src = script.getAttribute('src');
    var before = running;
    running = { file: src === null ? page.fileName : src, line: src === null ? line : 1 };
    ++scriptsRunning;
    var loaded = true;
    try {
      if (src !== null) loaded = natives.runScript(false, src, line, script.getAttribute('charset'));
      else natives.runScript(true, script.textContent, line);
    } finally {
      --scriptsRunning;
      running = before;
    }
    // A file that could not be had is the element's error, and the page goes on.
    if (src !== null) fireSimpleEvent(script, loaded ? 'load' : 'error');
  }
  function isJavaScript(type) {
    return /^\s*((text|application)\/(x-)?(java|ecma)script|text\/jscript|text\/livescript|text\/javascript1\.[0-5])?\s*(;.*)?$/i
        .test(type);
  }

  // The line a script's text starts on: counted in the parser's input up to
  // its end tag, less the text's own lines.
  var counted = { chars: null, at: 0, line: 1 };
  function lineBefore(chars, at) {
    if (counted.chars !== chars || at < counted.at) counted = { chars: chars, at: 0, line: 1 };
    for (var i = chars.indexOf('\n', counted.at); i >= 0 && i < at; i = chars.indexOf('\n', i + 1)) {
      counted.line++;
    }
    counted.at = at;
    return counted.line;
  }
  function newlines(text) {
    var count = 0;
    for (var i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) count++;
    return count;
  }
  // A script document.write wrote starts on the line of that call, as in
  // Gecko, and as many lines further as the markup written before it.
  doc._scriptEnded = function (script, chars, at, depth) {
    var text = newlines(script.textContent);
    var line = depth > 1 && writes.length ? writes[writes.length - 1] + newlines(chars.slice(0, at)) - text
             : depth > 1 ? running.line : lineBefore(chars, at) - text;
    runScript(script, line);
  };

  doc._setMutationHandler(function (mutation) {
    if (styles.changed(mutation, MUTATE)) elements.restyled(doc);
    if (mutation.type === MUTATE.INSERT) {
      var node = mutation.node;
      elements.inserted(node);
      documentNames.inserted(node);
      forms.inserted(node);
      if (node.nodeType !== 1) return;
      if (node.localName === 'body' && node.parentNode === doc.documentElement) {
        windowEvents.forwardFromBody(node);
        for (var i = 0; i < node.attributes.length; i++) {
          windowEvents.bodyAttribute(node, node.attributes[i].localName, inlineHandler);
        }
      }
      // A script put in by script runs as it is inserted; the parser's at its end tag.
      if (node.localName === 'script' && !node._parser_inserted && !node._already_started) {
        node._already_started = true;
        if (node.hasAttribute('src')) loop.queueTask(function () { runScript(node, 0); });
        else runScript(node, running.line);
      }
    } else if (mutation.type === MUTATE.REMOVE) {
      elements.removed(mutation.node);
    } else if (mutation.type === MUTATE.ATTR || mutation.type === MUTATE.REMOVE_ATTR) {
      var changed = mutation.target, name = mutation.attr && mutation.attr.localName;
      elements.attributeChanged(changed, name);
      if (changed === doc.body && changed.parentNode === doc.documentElement && name) {
        windowEvents.bodyAttribute(changed, name, inlineHandler);
      }
    }
  });

  function inlineHandler(body) {
    return function (event) { return new Function('event', body).call(this, event); };
  }

  function event(type, target, bubbles) {
    return {
      type: type, target: target, currentTarget: target, bubbles: !!bubbles, cancelable: false,
      defaultPrevented: false, isTrusted: true, timeStamp: loop.now(), eventPhase: 2,
      preventDefault: function () { this.defaultPrevented = true; },
      stopPropagation: function () {}, stopImmediatePropagation: function () {}
    };
  }
  function caller(callback, self, args) {
    if (typeof callback === 'function') return function () { callback.apply(self, args); };
    if (callback && typeof callback.handleEvent === 'function') {
      return function () { callback.handleEvent.apply(callback, args); };
    }
    return function () { (0, eval)(text(callback)); };
  }
  // The calls of one event: at the document (its listeners and its handler
  // in their order), then, for an event that bubbles, at the window.
  function documentCalls(type, bubbles) {
    var e = event(type, doc, bubbles);
    var calls = [];
    var list = (doc._listeners && doc._listeners[type]) || [];
    list.slice().forEach(function (entry) {
      calls.push(entry.f ? function () { entry.f.call(doc, e); } : caller(entry.listener, doc, [e]));
    });
    if (bubbles) calls = calls.concat(windowCalls(type, e));
    return calls;
  }
  function windowCalls(type, e) {
    e = e || event(type, doc, false);
    return windowEvents.listeners(type).map(function (listener) {
      return caller(listener, global, [e]);
    });
  }

  // An event page script dispatches at the window: its listeners, an
  // exception in one reported as uncaught, as the DOM library's are.
  global.dispatchEvent = function (e) {
    windowCalls(String(e.type), e).forEach(function (call) { runListener(natives, call); });
    return !e.defaultPrevented;
  };

  // With --run-for, the page time at which the page is closed: set at load.
  var end = Infinity;
  // --run-for counts from the end of load's listeners, so that a time a
  // listener read is at least that long before the close.
  var loadStarted = false;
  // The turns after the parse, each a list of calls, then the timers.
  var steps = [
    function () {
      parsing = false;
      readyState = 'interactive';
      return documentCalls('readystatechange', false).concat(documentCalls('DOMContentLoaded', true));
    },
    function () {
      readyState = 'complete';
      loadStarted = true;
      return documentCalls('readystatechange', false).concat(windowCalls('load'), windowCalls('pageshow'));
    }
  ];
  var calls = [];

  // Where an uncaught error arose in the page's own files: the innermost
  // frame of the stack that is not this runtime's; a syntax error's own
  // place: [file, line, a syntax error's column, the frame's column].
  function origin(error) {
    if (error instanceof SyntaxError && typeof error.lineNumber === 'number' &&
        String(error.fileName).charAt(0) !== '(') {
      return [String(error.fileName), error.lineNumber, error.columnNumber || 0, 0];
    }
    var frame = pageFrameOf(error && error.stack, 0);
    return frame ? [frame.file, frame.line, 0, frame.column] : ['', 0, 0, 0];
  }
  var reporting = false;
  // window.onerror(message, source, line, column, error), then the error
  // event's listeners; true when one of them handled it.
  // The script's URL, as browsers give it: the page's for an inline one.
  function scriptUrl(file) {
    return file === page.fileName ? page.location.href : file ? doc._resolve(file) || file : '';
  }
  function handled(message, file, line, error) {
    if (reporting || natives.stopping()) return false;
    reporting = true;
    var done = false;
    try {
      var onerror = windowEvents.handler('error');
      var e = event('error', global, false);
      var source = scriptUrl(file);
      e.message = message; e.filename = source; e.lineno = line; e.colno = 0; e.error = error;
      windowEvents.listeners('error').forEach(function (listener) {
        try {
          if (listener === onerror) {
            if (typeof onerror === 'function' && onerror.call(global, message, source, line, 0, error) === true) {
              done = true;
            }
          } else {
            caller(listener, global, [e])();
          }
        } catch (inner) {
          natives.print('console.error', 'error in an error handler: ' + text(inner));
        }
      });
      if (e.defaultPrevented) done = true;
    } finally {
      reporting = false;
    }
    return done;
  }

  return {
    parse: function (html) {
      parser.parse(html, true);
      elements.flush();
    },
    // The next call of the event loop, with what it is, or null when nothing
    // is left to run.
    next: function () {
      if (loop.hasTasks() && loop.now() <= end) return [loop.takeTask(), 'a task'];
      while (!calls.length && steps.length) calls = steps.shift()();
      if (calls.length) return [calls.shift(), steps.length ? 'a DOMContentLoaded listener' : 'a load listener'];
      if (loadStarted && typeof page.runForMs === 'number' && end === Infinity) {
        end = loop.now() + page.runForMs;
      }
      var timer = loop.nextTimer(end);
      if (!timer) {
        if (loop.pending()) {
          natives.note('unload', 'closed ' + page.runForMs / 1000 +
                       ' s of page time after load (--run-for), timers still set');
        }
        return null;
      }
      return [caller(timer.callback, global, timer.args),
              'a timer' + (timer.where ? ' set at ' + timer.where : '')];
    },
    unload: function () {
      return windowCalls('beforeunload').concat(windowCalls('pagehide'), windowCalls('unload'));
    },
    // A script object the plug-in handed out, by its handle.
    wrap: function (handle) {
      return pluginObject(natives, handle);
    },
    describe: function (error) {
      var where = origin(error);
      var message = browserErrorText(error, where, natives.sourceLine);
      return [message, where[0], where[1], handled(message, where[0], where[1], error), where[2],
              scriptUrl(where[0])];
    }
  };
}

// A member of a plug-in's script object: its method's function, its
// property's value, or natives.absent when the plug-in has no such member.
function readPluginMember(natives, handle, methods, name) {
  return typeof name === 'string' ? natives.get(handle, name, methods) : natives.absent;
}
function npObjectToString() { return '[object NPObject]'; }

// A script object of the plug-in's other than an element's: callable, its
// members the plug-in's.
function pluginObject(natives, handle) {
  return new Proxy(function () {}, {
    handle: handle,
    methods: Object.create(null),
    get: function (target, name) {
      var member = readPluginMember(natives, handle, this.methods, name);
      if (member !== natives.absent) return member;
      return name === 'toString' ? npObjectToString : target[name];
    },
    set: function (target, name, value) {
      if (typeof name === 'string' && natives.hasProperty(handle, name)) {
        natives.setProperty(handle, name, value);
      } else {
        target[name] = value;
      }
      return true;
    },
    has: function (target, name) {
      return (typeof name === 'string' && natives.memberKind(handle, name) !== 0) || name in target;
    },
    apply: function (target, self, args) {
      return natives.invokeDefault(handle, args);
    }
  });
}
