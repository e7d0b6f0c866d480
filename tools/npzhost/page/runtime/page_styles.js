// The page's style sheets and sizes joined to its document and window: a
// fixed viewport (window.innerWidth ...), linked sheets read through the
// runner (a missing one a warning line and an error event at its <link>),
// and the document's changes telling both that what they keep is stale.
// `restyled` is called when a sheet is disabled or enabled.
function installPageStyles(global, doc, natives, page, loop, dom, restyled) {
  var elementClasses = dom('htmlelts').elements;
  var viewport = { width: page.viewport.width, height: page.viewport.height };
  [['innerWidth', 'width'], ['innerHeight', 'height'], ['outerWidth', 'width'],
   ['outerHeight', 'height']].forEach(function (entry) {
    Object.defineProperty(global, entry[0], { value: viewport[entry[1]], writable: true, enumerable: true,
                                              configurable: true });
  });
  ['pageXOffset', 'pageYOffset', 'scrollX', 'scrollY', 'screenX', 'screenY'].forEach(function (name) {
    Object.defineProperty(global, name, { value: 0, writable: true, enumerable: true, configurable: true });
  });
  var screen = global.screen;
  screen.width = screen.availWidth = Math.max(screen.width, viewport.width);
  screen.height = Math.max(screen.height, viewport.height);
  screen.availHeight = Math.max(screen.availHeight, viewport.height);

  // A sheet's text, or null after the warning line and the error event
  // that a browser's console and network give.
  function loadSheet(element, href) {
    var read = natives.readResource('style sheet', href, element.getAttribute('charset'));
    var type = read[0] === null ? 'error' : 'load';
    loop.queueTask(function () { fireSimpleEvent(element, type); });
    return read[0];
  }
  pageStyleSheets = new StyleSheets(doc, viewport, loadSheet);
  pageStyleSheets.installDisabled([elementClasses.HTMLStyleElement.prototype,
                                   elementClasses.HTMLLinkElement.prototype], function () {
    geometry.changed();
    restyled();
  });
  installStyleSheetList(doc, pageStyleSheets, function () {
    geometry.changed();
    restyled();
  })([elementClasses.HTMLStyleElement.prototype, elementClasses.HTMLLinkElement.prototype]);
  var geometry = new PageGeometry(doc, viewport, function () {
    natives.note('layout', 'sizes come from the runner\'s model, not from a layout: a viewport of ' +
                 viewport.width + 'x' + viewport.height + ', blocks as wide as their container, ' +
                 'lines 19 px high (docs/page-runner.md)');
  });
  geometry.install(dom('Element'), dom('htmlelts').HTMLElement);
  pageGeometry = geometry;

  return {
    // Any change of the document may change what sheets match and every
    // size; true when it may change which plug-in elements are shown
    // beyond the element and attribute the instance rules watch.
    changed: function (mutation, MUTATE) {
      pageStyleSheets.changed();
      geometry.changed();
      if (mutation.type === MUTATE.ATTR || mutation.type === MUTATE.REMOVE_ATTR) return true;
      // The node inserted or removed, or the text changed.
      var node = mutation.node || mutation.target;
      if (!node) return false;
      if (node.nodeType !== 1) return isSheet(mutation.target) || isSheet(node.parentNode);
      if (mutation.type === MUTATE.INSERT) {
        // A browser reads a linked sheet as the link is inserted.
        var links = node.localName === 'link' ? [node] : node.getElementsByTagName('link');
        for (var i = 0; i < links.length; i++) pageStyleSheets.load(links[i]);
      }
      return isSheet(node) || (!!node.firstChild && !!node.querySelector('style, link'));
    }
  };
}

// A sheet's element: a <style> (which holds only text) or a <link>.
function isSheet(node) {
  return !!node && node.nodeType === 1 && (node.localName === 'style' || node.localName === 'link');
}

// A simple event (no bubbles, not cancelable), as the browsers fire load
// and error at an element.
function fireSimpleEvent(element, type) {
  var event = element.ownerDocument.createEvent('Event');
  event.initEvent(type, false, false);
  element.dispatchEvent(event);
}
