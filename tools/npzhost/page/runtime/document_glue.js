// What the page's document needs beyond the DOM library: document.write
// into the running parse, the collections it leaves unimplemented
// (embeds, plugins, forms, images, links, scripts), named access
// (document[name], form[name]), and cookie, which a page with nothing stored reads empty.
function installDocument(global, doc, natives) {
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
