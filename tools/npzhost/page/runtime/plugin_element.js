// <embed> and <object> as an NPAPI browser makes them: the element is
// callable and answers, after its own DOM members, with the members of its
// plug-in instance's script object. An instance is made for an element of
// a type the plug-in serves when it is in the document and would be
// rendered, on the turn after its insertion or at the first script access
// of a member the element lacks, whichever comes first; taking it out of
// the document destroys the instance on the turn after. With click-to-play
// (page.pluginState ask) an element that would get one waits for a click
// on its placeholder instead, script access only noted; with block it
// waits for ever.
function PluginElements(dom, natives, loop, page) {
  var htmlelts = dom('htmlelts');
  var createElement = htmlelts.createElement;
  var served = page.servedTypes.map(function (type) { return type.toLowerCase(); });
  var counted = 0;
  var missingSaid = false;  // the page was told once that no plug-in serves its type
  var pending = [];   // elements inserted, their instance not yet decided
  var removed = [];   // elements with an instance taken out of the document
  var elements = this;
  var flushQueued = false;
  var pluginState = page.pluginState || { state: 'allow', why: '' };
  // After the click the page's elements all run, later ones too, as the
  // browsers' "allow now" holds for the page.
  var activated = pluginState.state === 'allow';
  var waiting = [];   // elements held by click-to-play
  var clickSet = false;
  function queueFlush() {
    if (flushQueued) return;
    flushQueued = true;
    loop.queueTask(function () { elements.flush(); });
  }

  function typeOf(element) {
    var type = element.getAttribute('type');
    return type === null ? '' : type.split(';')[0].replace(/^\s+|\s+$/g, '').toLowerCase();
  }
  // Why the element gets no instance now, or '' when it gets one.
  function whyNot(state) {
    var element = state.element;
    if (!element.rooted) return 'not in the document';
    var type = typeOf(element);
    if (!type) return 'no type attribute (the runner fetches nothing to learn it)';
    if (served.indexOf(type) < 0) {
      return served.length ? 'type ' + type + ' is not served by the plug-in'
                           : 'no plug-in was found for type ' + type;
    }
    // An <embed hidden> is still made, at no size, as the browsers' style sheet says.
    for (var node = element; node && node.nodeType === 1; node = node.parentNode) {
      var display = displayOf(node);
      if (display[0] === 'none') {
        return (node === element ? 'it' : 'an ancestor ' + node.localName) + ' is display:none (' +
               (display[1] === 'tag' ? "the browsers' style sheet for <" + node.localName + '>' : display[1]) +
               ')';
      }
      if (node !== element && node.localName === 'object' && node._npz && node._npz.showsPlugin()) {
        return 'fallback content of an <object> that shows the plug-in';
      }
    }
    return '';
  }
  // Why click-to-play holds an element that would otherwise run, or ''.
  function heldWhy() {
    if (activated) return '';
    if (pluginState.state === 'block') return 'the plug-in is blocked (' + pluginState.why + ')';
    return 'click-to-play, waiting for a click on its placeholder (' + pluginState.why + '; ' +
           (typeof page.activateAfterMs === 'number'
              ? '--activate-after clicks at ' + page.activateAfterMs / 1000 + ' s of page time'
              : 'without --activate-after nobody clicks') + ')';
  }
  // The person's click on every waiting placeholder, once, at the page time
  // --activate-after names (at once when that has passed).
  function scheduleClick() {
    if (clickSet || pluginState.state !== 'ask' || typeof page.activateAfterMs !== 'number') return;
    clickSet = true;
    loop.setTimer(function () {
      activated = true;
      var held = waiting;
      waiting = [];
      natives.note('embed', 'activated ' + held.length + ' waiting element' + (held.length === 1 ? '' : 's') +
                   ', as a click on each placeholder (--activate-after)');
      held.forEach(function (state) {
        state.decided = false;
        if (state.element.rooted) state.decide();
      });
    }, Math.max(0, page.activateAfterMs - loop.now()), [], false, '--activate-after');
  }
  function attributesOf(element) {
    var list = [];
    for (var i = 0; i < element.attributes.length; i++) {
      list.push([element.attributes[i].name, element.attributes[i].value]);
    }
    return list;
  }
  // An <object>'s <param>s: those whose nearest <object> is this one.
  function paramsOf(element) {
    var list = [];
    var params = element.getElementsByTagName('param');
    for (var i = 0; i < params.length; i++) {
      var owner = params[i].parentNode;
      while (owner && owner.localName !== 'object') owner = owner.parentNode;
      if (owner !== element) continue;
      list.push([params[i].getAttribute('name') || '', params[i].getAttribute('value') || '']);
    }
    return list;
  }

  function State(element, target, handler) {
    this.element = element;
    this.target = target;
    this.handler = handler;
    this.handle = -1;
    this.label = '';
    this.decided = false;
    this.why = '';      // the reason last noted for no instance
    this.waiting = false;   // held by click-to-play
    this.scripted = false;  // script asked for its plug-in while it waited
  }
  State.prototype.showsPlugin = function () { return whyNot(this) === ''; };
  // Makes the instance if the element is to have one; says why not once.
  State.prototype.decide = function () {
    if (this.decided) return;
    this.decided = true;
    if (!this.label) {
      var id = this.element.getAttribute('id');
      this.label = id ? id : this.element.localName + ' #' + (++counted);
    }
    var notShown = whyNot(this);
    var why = notShown || heldWhy();
    this.waiting = !notShown && !!why;
    if (this.waiting && waiting.indexOf(this) < 0) {
      waiting.push(this);
      scheduleClick();
    }
    if (why) {
      // Not a choice of the page's or the browser's: said without --trace.
      if (!served.length && !missingSaid && why.indexOf('no plug-in was found') === 0) {
        missingSaid = true;
        natives.print('warning', why + (page.pluginMissingWhy ? ' (' + page.pluginMissingWhy + ')' : '') +
                                 ': ' + this.label + ' and the page run without it');
      }
      if (why !== this.why) natives.note('embed', this.label + ': no instance: ' + why);
      this.why = why;
      return;
    }
    this.why = '';
    // The window is the size of the element's box (geometry.js): its style's,
    // else its attributes', else a replaced element's 300 by 150.
    var size = pageGeometry.replacedSize(this.element);
    this.handle = natives.instantiate({
      tag: this.element.localName, label: this.label, attributes: attributesOf(this.element),
      params: this.element.localName === 'object' ? paramsOf(this.element) : [],
      width: size[0],
      height: size[1]
    });
    if (this.handle >= 0) {
      this.handler.handle = this.handle;
      this.handler.methods = Object.create(null);
    }
  };
  State.prototype.destroy = function () {
    if (this.handle >= 0) natives.destroy(this.handle);
    this.handle = -1;
    this.handler.handle = -1;
    this.decided = false;
  };

  // The element's own DOM members, their getters and setters called on the
  // element itself (the engine's Proxy forwards no receiver).
  function domGet(target, name, receiver) {
    for (var object = target; object; object = Object.getPrototypeOf(object)) {
      var own = Object.getOwnPropertyDescriptor(object, name);
      if (own) return own.get ? own.get.call(receiver) : own.value;
    }
    return undefined;
  }
  function domSet(target, name, value, receiver) {
    for (var object = target; object; object = Object.getPrototypeOf(object)) {
      var own = Object.getOwnPropertyDescriptor(object, name);
      if (!own) continue;
      if (own.set) own.set.call(receiver, value);
      else if (!own.get) target[name] = value;
      return;
    }
    target[name] = value;
  }
  function isDomName(target, name) {
    return typeof name !== 'string' || name.charAt(0) === '_' || name in target;
  }
  // Until it has an instance, a member the element lacks makes the
  // instance first, as a script access does in a browser.
  // A change of sheets or classes not yet judged is judged first.
  // A waiting element's first such access is noted only, as the browsers
  // note it for their user interface.
  function instantiateOnAccess(state, what) {
    if (!state.element.rooted) return;
    if (!state.decided || restyledIn) {
      elements.flush();
      state.decide();
    }
    if (state.waiting && !state.scripted) {
      state.scripted = true;
      natives.note('embed', state.label + ': script asked for ' + what + ' while it waits: noted, no instance');
    }
  }

  function make(doc, localName, prefix) {
    var impl = localName === 'embed' ? htmlelts.elements.HTMLEmbedElement
                                     : htmlelts.elements.HTMLObjectElement;
    // A function, so that the element can be called as the plug-in's object.
    var target = (function () {}).bind(null);
    ['name', 'length', 'fileName'].forEach(function (own) { delete target[own]; });
    Object.setPrototypeOf(target, impl.prototype);
    impl.call(target, doc, localName, prefix);
    var handler = {
      handle: -1,
      methods: Object.create(null),
      get: function (target, name, receiver) {
        if (isDomName(target, name)) return domGet(target, name, receiver);
        if (handler.handle < 0) instantiateOnAccess(target._npz, "'" + name + "'");
        if (handler.handle < 0) return undefined;
        // An element whose instance has gone is a plain element again.
        if (natives.gone(handler.handle)) return target[name];
        var member = readPluginMember(natives, handler.handle, handler.methods, name);
        return member !== natives.absent ? member : target[name];
      },
      set: function (target, name, value, receiver) {
        if (!isDomName(target, name) && handler.handle >= 0 &&
            natives.hasProperty(handler.handle, name)) {
          natives.setProperty(handler.handle, name, value);
        } else {
          domSet(target, name, value, receiver);
        }
        return true;
      },
      has: function (target, name) {
        if (isDomName(target, name)) return name in target;
        if (handler.handle < 0) instantiateOnAccess(target._npz, "'" + name + "' (in)");
        return handler.handle >= 0 && natives.memberKind(handler.handle, name) !== 0;
      },
      apply: function (target, self, args) {
        if (handler.handle < 0) instantiateOnAccess(target._npz, 'a call of the element');
        if (handler.handle < 0) throw new TypeError(target.localName + ' element is not a function');
        return natives.invokeDefault(handler.handle, args);
      }
    };
    var element = new Proxy(target, handler);
    // The node links itself before it is wrapped; it is the wrapper that is in the tree.
    target._nextSibling = target._previousSibling = element;
    Object.defineProperty(target, '_npz', { value: new State(element, target, handler) });
    return element;
  }
  htmlelts.createElement = function (doc, localName, prefix) {
    if (localName === 'embed' || localName === 'object') return make(doc, localName, prefix);
    return createElement(doc, localName, prefix);
  };

  function each(node, visit) {
    if (node.nodeType !== 1 && node.nodeType !== 11) return;
    if (node._npz) visit(node._npz);
    if (!node.firstChild) return;
    var found = node.querySelectorAll ? node.querySelectorAll('embed, object') : [];
    for (var i = 0; i < found.length; i++) if (found[i]._npz) visit(found[i]._npz);
  }
  // The document's mutations: an insertion waits for the next turn, a
  // removal of an element with an instance too.
  this.inserted = function (node) {
    each(node, function (state) {
      if (pending.indexOf(state) < 0) pending.push(state);
      queueFlush();
    });
  };
  this.removed = function (node) {
    each(node, function (state) {
      if (state.handle >= 0 && removed.indexOf(state) < 0) removed.push(state);
      else if (state.handle < 0) state.decided = false;
      queueFlush();
    });
  };
  // The type, style or hidden of an element or of an ancestor changed (an
  // <object>'s type decides whether its fallback is shown): on the turn
  // after, one that became hidden loses its instance, as its frame goes,
  // and one that became shown gets one.
  this.attributeChanged = function (node, name) {
    if (!node || ['type', 'style', 'hidden'].indexOf(name) < 0) return;
    each(node, function (state) {
      if (state.handle >= 0) {
        if (removed.indexOf(state) < 0) removed.push(state);
      } else {
        state.decided = false;
        if (pending.indexOf(state) < 0) pending.push(state);
      }
      queueFlush();
    });
  };
  // Sheets or the attributes their selectors read changed: every plug-in
  // element of the document is judged again on the turn after, as above.
  var restyledIn = null;
  this.restyled = function (doc) {
    restyledIn = doc;
    queueFlush();
  };
  function judgeAgain() {
    var doc = restyledIn;
    restyledIn = null;
    var found = doc.querySelectorAll('embed, object');
    for (var i = 0; i < found.length; i++) {
      var state = found[i]._npz;
      if (!state) continue;
      if (state.handle >= 0) {
        if (removed.indexOf(state) < 0) removed.push(state);
      } else if (pending.indexOf(state) < 0) {
        state.decided = false;
        pending.push(state);
      }
    }
  }
  // The turn after: instances for elements inserted, none for elements gone.
  this.flush = function () {
    flushQueued = false;
    if (restyledIn) judgeAgain();
    var gone = removed;
    removed = [];
    gone.forEach(function (state) {
      if (!state.element.rooted || whyNot(state)) state.destroy();
    });
    var inserted = pending;
    pending = [];
    inserted.forEach(function (state) {
      if (state.element.rooted) state.decide();
    });
  };
}
