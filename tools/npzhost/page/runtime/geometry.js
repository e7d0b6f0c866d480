// Sizes without a layout engine: the answers a browser gives for what
// pages ask in practice (is it shown, how wide is it), from a model small
// enough to state. An element that is rendered (in the document, no
// display:none on it or an ancestor) has one box; one that is not has none.
// The box's width and height are its own where they are known (the
// width/height attributes of a replaced element, px, em and % values of
// its style and sheets), else:
// - a block-level box is as wide as its container (the viewport's width
//   for the root), an inline one as its text at 8 px a character (at most
//   the container's width), form controls as the browsers' defaults;
// - a block's height is the sum of its block children's and one line of
//   19 px for each run of inline content (as high as the tallest replaced
//   box in it), 0 when empty; an inline box is one line high if it holds
//   text, else as its tallest child;
// - <embed>, <object>, <iframe>, <video> and <canvas> are 300 by 150,
//   <img> (never fetched) 0 by 0.
// Boxes are stacked in flow: a block below the previous sibling's box, an
// inline box after the previous inline box of its line. No margins,
// borders, padding or scrolling. Boxes deeper than 200 levels are 0 by 0
// where their parent's is, as Gecko leaves frames that deep unflowed.
var LINE_HEIGHT = 19;
var CHARACTER_WIDTH = 8;
var REPLACED_SIZE = { embed: [300, 150], object: [300, 150], iframe: [300, 150], video: [300, 150],
                      canvas: [300, 150], img: [0, 0] };
// Form controls without a size of their own: [width, height].
var CONTROL_SIZE = { input: [150, 21], select: [120, 21], textarea: [180, 36], button: [0, 21] };
var MAX_LAYOUT_DEPTH = 200;

function PageGeometry(doc, viewport, onFirstUse) {
  var generation = 0;
  var used = false;
  this.changed = function () { generation++; };

  function isBlockLevel(display) {
    return !/^inline/.test(display) && display !== 'contents';
  }
  function isElement(node) { return node && node.nodeType === 1; }
  // Rendered: in the document and no display:none on it or an ancestor.
  function rendered(element) {
    if (!element.rooted) return false;
    for (var node = element; isElement(node); node = node.parentNode) {
      if (displayOf(node)[0] === 'none') return false;
    }
    return true;
  }
  function length(value, base) {
    if (value === undefined) return null;
    var number = /^(-?\d*\.?\d+(?:e[+-]?\d+)?)(px|em|rem|%)?$/i.exec(String(value).replace(/^\s+|\s+$/g, ''));
    if (!number) return null;
    var n = Number(number[1]), unit = (number[2] || '').toLowerCase();
    if (unit === '%') return base === null ? null : base * n / 100;
    if (unit === 'em' || unit === 'rem') return n * 16;
    return unit === 'px' || n === 0 ? n : null;
  }
  // The box's own width or height where the element states it.
  function stated(element, name, base) {
    var declared = declarationsOf(element);
    var value = length(declared[name], base);
    if (value !== null) return Math.max(0, value);
    var tag = element.localName;
    if (tag === 'embed' && element.hasAttribute('hidden')) return 0;
    if (REPLACED_SIZE[tag] || (tag === 'input' && /^image$/i.test(element.getAttribute('type') || ''))) {
      var attribute = element.getAttribute(name);
      if (attribute !== null) {
        value = length(/^\s*\d+(\.\d+)?\s*$/.test(attribute) ? attribute + 'px' : attribute, base);
        if (value !== null) return Math.max(0, value);
      }
    }
    return null;
  }
  function textLength(element) {
    return String(element.textContent || '').replace(/\s+/g, ' ').replace(/^ | $/g, '').length;
  }

  // Each rendered element's box in the document's coordinates, made for
  // a whole document at once and kept until the document changes.
  var boxes = null;
  function layout() {
    if (boxes && boxes.generation === generation) return boxes;
    boxes = { generation: generation };
    var stamp = generation;
    var root = doc.documentElement;
    if (isElement(root) && displayOf(root)[0] !== 'none') {
      place(root, 0, 0, viewport.width, viewport.height, stamp, 0);
    }
    return boxes;
  }
  // Assigned, not defined: a plug-in element's wrapper passes a set on to its element.
  function keep(element, box, stamp) {
    element._npzBox = { generation: stamp, box: box };
  }
  // Lays the element out at (x, y) in a container `width` wide; returns its box.
  function place(element, x, y, width, containerHeight, stamp, depth) {
    if (depth >= MAX_LAYOUT_DEPTH) return unflowed(element, x, y, stamp);
    var display = displayOf(element)[0];
    var tag = element.localName;
    var block = isBlockLevel(display);
    var ownWidth = stated(element, 'width', width);
    var ownHeight = stated(element, 'height', containerHeight);
    var replaced = REPLACED_SIZE[tag];
    var control = CONTROL_SIZE[tag];
    if (tag === 'input' && /^(hidden|image)$/i.test(element.getAttribute('type') || '')) control = null;
    if (ownWidth === null && replaced) ownWidth = replaced[0];
    if (ownWidth === null && control) {
      ownWidth = control[0] || textLength(element) * CHARACTER_WIDTH + 16;
      if (tag === 'input' && /^(checkbox|radio)$/i.test(element.getAttribute('type') || '')) ownWidth = 13;
    }
    var boxWidth = ownWidth !== null ? ownWidth
                 : block ? width : Math.min(width, textLength(element) * CHARACTER_WIDTH);
    var box = { x: x, y: y, width: boxWidth, height: 0, block: block, inline: !block && !replaced && !control };
    keep(element, box, stamp);
    var contentHeight = replaced ? 0 : flow(element, x, y, block ? boxWidth : width,
                                            ownHeight !== null ? ownHeight : null, stamp, block, depth + 1);
    if (ownHeight !== null) box.height = ownHeight;
    else if (replaced) box.height = replaced[1];
    else if (control) box.height = control[1];
    else box.height = contentHeight;
    return box;
  }
  // An element too deep to lay out and all it holds: 0 by 0 at (x, y),
  // walked without recursion.
  function unflowed(element, x, y, stamp) {
    var box = { x: x, y: y, width: 0, height: 0, block: false, inline: false };
    var pending = [element];
    while (pending.length) {
      var node = pending.pop();
      keep(node, box, stamp);
      for (var child = node.firstChild; child; child = child.nextSibling) {
        if (isElement(child)) pending.push(child);
      }
    }
    return box;
  }
  // The children in flow; returns the height they take.
  function flow(element, x, y, width, height, stamp, block, depth) {
    var top = y, lineX = x, lineHeight = 0, tallest = 0;
    function endLine() {
      if (lineHeight) top += lineHeight;
      lineX = x;
      lineHeight = 0;
    }
    for (var child = element.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) {
        if (/\S/.test(child.data)) {
          lineHeight = Math.max(lineHeight, LINE_HEIGHT);
          lineX += child.data.replace(/\s+/g, ' ').length * CHARACTER_WIDTH;
        }
        continue;
      }
      if (!isElement(child) || displayOf(child)[0] === 'none') continue;
      var display = displayOf(child)[0];
      if (display === 'contents') {
        endLine();
        top += flow(child, x, top, width, height, stamp, true, depth + 1);
        continue;
      }
      if (isBlockLevel(display)) {
        endLine();
        var box = place(child, x, top, width, height, stamp, depth);
        top += box.height;
      } else {
        var inline = place(child, lineX, top, width, height, stamp, depth);
        lineX += inline.width;
        lineHeight = Math.max(lineHeight, inline.height);
        tallest = Math.max(tallest, inline.height);
      }
    }
    endLine();
    return block ? top - y : Math.max(tallest, top - y);
  }

  function boxOf(element) {
    if (!used) {
      used = true;
      onFirstUse();
    }
    if (!isElement(element) || !rendered(element)) return null;
    layout();
    var kept = element._npzBox;
    return kept && kept.generation === generation ? kept.box : null;
  }
  function rect(box) {
    var r = box ? { x: box.x, y: box.y, width: box.width, height: box.height }
                : { x: 0, y: 0, width: 0, height: 0 };
    r.left = r.x; r.top = r.y; r.right = r.x + r.width; r.bottom = r.y + r.height;
    return r;
  }
  function offsetParentOf(element) {
    var box = boxOf(element);
    var tag = element.localName;
    if (!box || tag === 'body' || tag === 'html') return null;
    var declared = declarationsOf(element);
    if (/^fixed$/i.test(declared.position || '')) return null;
    var isStatic = !declared.position || /^static$/i.test(declared.position);
    for (var node = element.parentNode; isElement(node); node = node.parentNode) {
      var position = declarationsOf(node).position;
      if (position && !/^static$/i.test(position)) return node;
      if (isStatic && /^(td|th|table)$/.test(node.localName)) return node;
      if (node.localName === 'body') return node;
    }
    return null;
  }

  // A replaced element's size (a plug-in's window) without laying out the
  // document: its own, else 300 by 150; a % of its container's width, which
  // is the nearest block ancestor's stated width, else the viewport's.
  this.replacedSize = function (element) {
    if (!used) {
      used = true;
      onFirstUse();
    }
    var chain = [];
    for (var node = element.parentNode; isElement(node); node = node.parentNode) chain.push(node);
    if (chain.length >= MAX_LAYOUT_DEPTH) return [0, 0];
    var width = viewport.width, height = viewport.height;
    for (var i = chain.length - 1; i >= 0; i--) {
      if (!isBlockLevel(displayOf(chain[i])[0])) continue;
      var ownWidth = stated(chain[i], 'width', width), ownHeight = stated(chain[i], 'height', height);
      if (ownWidth !== null) width = ownWidth;
      height = ownHeight;
    }
    var defaults = REPLACED_SIZE[element.localName] || [300, 150];
    var w = stated(element, 'width', width), h = stated(element, 'height', height);
    return [Math.round(w !== null ? w : defaults[0]), Math.round(h !== null ? h : defaults[1])];
  };
  this.viewport = viewport;
  this.box = boxOf;
  this.install = function (Element, HTMLElement) {
    function getter(prototype, name, get) {
      Object.defineProperty(prototype, name, { get: get, set: function () {}, configurable: true });
    }
    function root(element) { return element === doc.documentElement; }
    getter(HTMLElement.prototype, 'offsetWidth', function () { var b = boxOf(this); return b ? Math.round(b.width) : 0; });
    getter(HTMLElement.prototype, 'offsetHeight', function () { var b = boxOf(this); return b ? Math.round(b.height) : 0; });
    getter(HTMLElement.prototype, 'offsetParent', function () { return offsetParentOf(this); });
    ['Left', 'Top'].forEach(function (side) {
      var axis = side === 'Left' ? 'x' : 'y';
      getter(HTMLElement.prototype, 'offset' + side, function () {
        var b = boxOf(this);
        if (!b) return 0;
        var parent = offsetParentOf(this), p = parent && boxOf(parent);
        return Math.round(b[axis] - (p ? p[axis] : 0));
      });
    });
    ['Width', 'Height'].forEach(function (side) {
      var name = side.toLowerCase();
      getter(Element.prototype, 'client' + side, function () {
        if (root(this)) { boxOf(this); return viewport[name]; }
        var b = boxOf(this);
        return b && !b.inline ? Math.round(b[name]) : 0;
      });
      getter(Element.prototype, 'scroll' + side, function () {
        var b = boxOf(this);
        if (root(this)) return Math.max(viewport[name], b ? Math.round(b[name]) : 0);
        return b ? Math.round(b[name]) : 0;
      });
    });
    ['clientTop', 'clientLeft'].forEach(function (name) { getter(Element.prototype, name, function () { return 0; }); });
    ['scrollTop', 'scrollLeft'].forEach(function (name) { getter(Element.prototype, name, function () { return 0; }); });
    function value(name, fn) {
      Object.defineProperty(Element.prototype, name, { value: fn, writable: true, configurable: true });
    }
    value('getBoundingClientRect', function () { return rect(boxOf(this)); });
    value('getClientRects', function () {
      var box = boxOf(this), list = box ? [rect(box)] : [];
      list.item = function (index) { return list[index >>> 0] || null; };
      return list;
    });
    value('scrollIntoView', function () {});
  };
  // A rendered element's width or height in px, as getComputedStyle gives
  // it for a box that is not inline; null where the declared value stands.
  this.usedSize = function (element, name) {
    var box = boxOf(element);
    if (!box || box.inline) return null;
    return Math.round(box[name] * 100) / 100 + 'px';
  };
}
