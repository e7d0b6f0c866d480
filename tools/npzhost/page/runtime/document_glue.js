// What the page's document needs beyond the DOM library: document.write
// into the running parse, the collections it leaves unimplemented
// (embeds, plugins, forms, images, links, scripts, a form's elements),
// named access (document[name], form[name]), a form's submit (a printed
// navigation), a select's value, and cookie, which a page with nothing
// stored reads empty.
function installDocument(global, doc, natives, elementClasses) {
  function define(name, get, set) {
    Object.defineProperty(doc, name, { get: get, set: set, configurable: true, enumerable: true });
  }
  // A collection as a snapshot: [index], [id or name], item(), namedItem().
  function collection(list) {
    var array = [];
    for (var i = 0; i < list.length; i++) array.push(list[i]);
    array.forEach(function (element) {
      ['id', 'name'].forEach(function (attribute) {
        var name = element.getAttribute(attribute);
        if (name && !(name in array)) array[name] = element;
      });
    });
    array.item = function (index) { return array[index >>> 0] || null; };
    array.namedItem = function (name) {
      return Object.prototype.hasOwnProperty.call(array, name) && isNaN(name) ? array[name] : null;
    };
    return array;
  }
  function byTag(tag) { return function () { return collection(doc.getElementsByTagName(tag)); }; }

  // The parser's own write joins `arguments` as an array; this one feeds the
  // running parse right after the script that writes, as a browser does.
  function write() {
    var markup = Array.prototype.join.call(arguments, '');
    if (!doc._parser) {
      natives.print('document.write', 'after the page loaded would replace the page: not done');
      return;
    }
    doc._parser.parse(markup);
  }
  Object.defineProperty(doc, 'write', { value: write, writable: true, configurable: true });
  Object.defineProperty(doc, 'writeln', {
    value: function () { write(Array.prototype.join.call(arguments, '') + '\n'); },
    writable: true, configurable: true
  });
  Object.defineProperty(doc, 'open', { value: function () { return doc; }, writable: true, configurable: true });
  Object.defineProperty(doc, 'close', { value: function () {}, writable: true, configurable: true });

  define('embeds', byTag('embed'));
  define('plugins', byTag('embed'));
  define('forms', byTag('form'));
  define('images', byTag('img'));
  define('scripts', byTag('script'));
  define('links', function () { return collection(doc.querySelectorAll('a[href], area[href]')); });
  define('anchors', function () { return collection(doc.querySelectorAll('a[name]')); });
  define('applets', byTag('applet'));
  var cookie = '';
  define('cookie', function () { return cookie; }, function (value) {
    var pair = String(value).split(';')[0];
    if (pair.indexOf('=') > 0) cookie = cookie ? cookie + '; ' + pair : pair;
  });
  define('referrer', function () { return ''; });
  define('domain', function () { return global.location.hostname; }, function () {});
  define('lastModified', function () { return new Date().toLocaleString(); });
  define('location', function () { return global.location; }, function (value) {
    global.location = value;
  });

  // A form's controls, its submit() as the navigation it would start.
  var form = elementClasses.HTMLFormElement.prototype;
  Object.defineProperty(form, 'elements', {
    get: function () {
      var list = this.querySelectorAll('input, select, textarea, button, fieldset, output, object');
      return collection(Array.prototype.filter.call(list, function (control) {
        return !(control.localName === 'input' && /^image$/i.test(control.getAttribute('type') || ''));
      }));
    },
    configurable: true
  });
  Object.defineProperty(form, 'length', {
    get: function () { return this.elements.length; }, configurable: true
  });
  Object.defineProperty(form, 'submit', {
    value: function () {
      var action = this.getAttribute('action');
      natives.print('navigate', 'form submit: ' + (this.getAttribute('method') || 'get').toUpperCase() +
                    ' ' + (action === null || action === '' ? global.location.href : action) +
                    ' (not followed)');
    },
    writable: true, configurable: true
  });
  Object.defineProperty(form, 'reset', {
    value: function () { throw new Error('npzhost page does not provide form.reset()'); },
    writable: true, configurable: true
  });
  // A select's value: its first selected option's, else its first option's.
  Object.defineProperty(elementClasses.HTMLSelectElement.prototype, 'value', {
    get: function () {
      var options = this.getElementsByTagName('option');
      for (var i = 0; i < options.length; i++) if (options[i].hasAttribute('selected')) return options[i].value;
      return options.length ? options[0].value : '';
    },
    set: function (value) {
      var options = this.getElementsByTagName('option');
      for (var i = 0; i < options.length; i++) {
        if (options[i].value === String(value)) options[i].setAttribute('selected', '');
        else options[i].removeAttribute('selected');
      }
    },
    configurable: true
  });

  // document.NAME finds a named <embed>, <object>, <form> or <img>, as
  // browsers' named access does: a getter made when such an element is
  // inserted, for a name the document has no member of.
  var named = ['embed', 'object', 'form', 'img', 'iframe', 'applet'];
  function namedElement(name) {
    for (var t = 0; t < named.length; t++) {
      var list = doc.getElementsByTagName(named[t]);
      for (var i = 0; i < list.length; i++) {
        if (list[i].getAttribute('name') === name ||
            (named[t] === 'object' && list[i].getAttribute('id') === name)) return list[i];
      }
    }
    return undefined;
  }
  // form.NAME finds the form's control of that name, as browsers' forms do.
  var controls = ['input', 'select', 'textarea', 'button', 'fieldset', 'output', 'object'];
  function formControl(node) {
    var name = node.getAttribute('name') || node.getAttribute('id');
    if (!name) return;
    var form = node.parentNode;
    while (form && form.localName !== 'form') form = form.parentNode;
    if (!form || name in form) return;
    Object.defineProperty(form, name, {
      get: function () {
        var list = form.querySelectorAll(controls.join(','));
        for (var i = 0; i < list.length; i++) {
          if (list[i].getAttribute('name') === name || list[i].getAttribute('id') === name) return list[i];
        }
        return undefined;
      },
      configurable: true
    });
  }
  return {
    inserted: function (node) {
      if (node.nodeType !== 1) return;
      if (controls.indexOf(node.localName) >= 0) formControl(node);
      if (named.indexOf(node.localName) < 0) return;
      [node.getAttribute('name'), node.localName === 'object' ? node.getAttribute('id') : null]
          .forEach(function (name) {
            if (!name || name in doc) return;
            Object.defineProperty(doc, name, {
              get: function () { return namedElement(name); }, configurable: true
            });
          });
    }
  };
}
