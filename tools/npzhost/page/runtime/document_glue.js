// What the page's document needs beyond the DOM library: document.write
// into the running parse, the live collections it leaves unimplemented
// (embeds, plugins, forms, images, links, scripts), named access
// (document[name]), and cookie, which a page with nothing stored reads
// empty. Forms are form_controls.js's. `writes` holds the page's line of
// each document.write running now, innermost last.
function installDocument(global, doc, natives, writes) {
  function define(name, get, set) {
    Object.defineProperty(doc, name, { get: get, set: set, configurable: true, enumerable: true });
  }
  // One collection each, as document.embeds === document.embeds in browsers.
  function kept(members) {
    var collection = null;
    return function () { return collection || (collection = liveCollection(members)); };
  }
  function byTag(tag) { return kept(function () { return doc.getElementsByTagName(tag); }); }
  function bySelector(selector) { return kept(function () { return doc.querySelectorAll(selector); }); }

  // The parser's own write joins `arguments` as an array; this one feeds the
  // running parse right after the script that writes, as a browser does.
  function write() {
    var markup = Array.prototype.join.call(arguments, '');
    if (!doc._parser) {
      natives.print('document.write', 'after the page loaded would replace the page: not done');
      return;
    }
    var caller = pageFrameOf(new Error().stack, 1);
    writes.push(caller ? caller.line : 0);
    try {
      doc._parser.parse(markup);
    } finally {
      writes.pop();
    }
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
  define('links', bySelector('a[href], area[href]'));
  // getElementsByName is live too, as the browsers' NodeList of it is.
  Object.defineProperty(doc, 'getElementsByName', {
    value: function (name) {
      name = String(name);
      return liveCollection(function () {
        return Array.prototype.filter.call(doc.querySelectorAll('[name]'), function (element) {
          return element.getAttribute('name') === name;
        });
      }, 'NodeList');
    },
    writable: true, configurable: true
  });
  define('anchors', bySelector('a[name]'));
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

  // document.NAME finds the named <embed>, <object>, <form>, <img> ... (an
  // <object> by its id too), or a live collection where the name repeats, as
  // browsers' named access does: a getter made when such an element is
  // inserted, for a name the document has no member of.
  var named = ['embed', 'object', 'form', 'img', 'iframe', 'applet'];
  function namedElements(name) {
    var found = doc.querySelectorAll(named.join(','));
    return Array.prototype.filter.call(found, function (element) {
      return element.getAttribute('name') === name ||
             (element.localName === 'object' && element.getAttribute('id') === name);
    });
  }
  return {
    inserted: function (node) {
      if (node.nodeType !== 1 || named.indexOf(node.localName) < 0) return;
      [node.getAttribute('name'), node.localName === 'object' ? node.getAttribute('id') : null]
          .forEach(function (name) {
            if (!name || name in doc) return;
            Object.defineProperty(doc, name, {
              get: function () { return namedAccess(function () { return namedElements(name); }); },
              configurable: true
            });
          });
    }
  };
}
