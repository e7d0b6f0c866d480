// What the runner knows of an element's style without layout: the cascade
// of the page's sheets and its `style` attribute (CSS property names in any
// case), and the browsers' own style sheet's `display` for its tag. Both
// the instance decisions (is the element display:none?) and
// window.getComputedStyle read it.

// The page's sheets and the cascade over them (style_sheets.js).
var pageStyleSheets = null;
// An element's declarations: lower-case name -> value, from its sheets'
// rules and its inline style.
// The runner's sizes (geometry.js).
var pageGeometry = null;
function declarationsOf(element) {
  return pageStyleSheets.declarations(element);
}

// `display` from the browsers' style sheet, by tag; the rest are inline.
var DEFAULT_DISPLAY = (function () {
  var table = Object.create(null);
  var groups = {
    'none': 'area base basefont datalist head link meta noembed noframes noscript param rp script ' +
            'style template title',
    'block': 'address article aside blockquote body center dd details dir div dl dt fieldset ' +
             'figcaption figure footer form frameset h1 h2 h3 h4 h5 h6 header hgroup hr html legend ' +
             'listing main menu nav ol optgroup option p plaintext pre section summary ul xmp',
    'inline-block': 'button input marquee meter progress select textarea',
    'list-item': 'li',
    'table': 'table', 'table-caption': 'caption', 'table-column': 'col',
    'table-column-group': 'colgroup', 'table-header-group': 'thead', 'table-row-group': 'tbody',
    'table-footer-group': 'tfoot', 'table-row': 'tr', 'table-cell': 'td th'
  };
  Object.keys(groups).forEach(function (display) {
    groups[display].split(' ').forEach(function (tag) { table[tag] = display; });
  });
  return table;
}());

// The element's own display and where it comes from: 'inline style',
// 'hidden attribute' or 'tag'. An <embed hidden> stays inline, at 0 by 0,
// and an <input type=hidden> is none whatever its style, as the browsers'
// sheet says; a float or an absolutely placed box is blocked out.
function displayOf(element, declared) {
  declared = declared || declarationsOf(element);
  var tag = element.localName;
  if (tag === 'input' && /^hidden$/i.test(element.getAttribute('type') || '')) return ['none', 'tag'];
  var display, from;
  var value = declared.display && declared.display.toLowerCase();
  var declaredFrom = (declared._origins && declared._origins.display) || 'inline style';
  if (value && value !== 'inherit' && value !== 'initial') {
    display = value;
    from = declaredFrom;
  } else if (value === 'inherit' && element.parentNode && element.parentNode.nodeType === 1) {
    display = displayOf(element.parentNode)[0];
    from = declaredFrom;
  } else if (value === 'initial') {
    display = 'inline';
    from = declaredFrom;
  } else if (element.hasAttribute('hidden') && tag !== 'embed') {
    display = 'none';
    from = 'hidden attribute';
  } else {
    display = DEFAULT_DISPLAY[tag] || 'inline';
    from = 'tag';
  }
  var floated = (declared['float'] || 'none').toLowerCase();
  var position = (declared.position || 'static').toLowerCase();
  if (display !== 'none' && (floated !== 'none' || position === 'absolute' || position === 'fixed')) {
    display = display === 'inline-table' ? 'table'
            : /^(block|table|list-item|flex)$/.test(display) ? display : 'block';
  }
  return [display, from];
}

// Properties a child takes from its parent when its own style sets none.
var INHERITED = ('color cursor direction font-family font-size font-style font-variant font-weight ' +
                 'letter-spacing line-height list-style-position list-style-type text-align ' +
                 'text-indent text-transform visibility white-space word-spacing').split(' ');
// Initial values that need no layout and that the browsers' sheet leaves.
var INITIAL = {
  'position': 'static', 'float': 'none', 'clear': 'none', 'visibility': 'visible', 'opacity': '1',
  'z-index': 'auto', 'overflow': 'visible', 'overflow-x': 'visible', 'overflow-y': 'visible',
  'box-sizing': 'content-box', 'direction': 'ltr', 'cursor': 'auto', 'font-style': 'normal',
  'white-space': 'normal', 'text-transform': 'none', 'list-style-position': 'outside'
};

function computedValue(element, name) {
  var declared = declarationsOf(element);
  if (name === 'display') return displayOf(element, declared)[0];
  // A box's width and height are its used size, as browsers give them.
  if ((name === 'width' || name === 'height') && pageGeometry) {
    var size = pageGeometry.usedSize(element, name);
    if (size !== null) return size;
    if (declared[name] === undefined) return 'auto';
  }
  var value = declared[name];
  if (value !== undefined && !/^(inherit|initial)$/i.test(value)) return value;
  var parent = element.parentNode;
  if ((INHERITED.indexOf(name) >= 0 && !/^initial$/i.test(value || '')) || /^inherit$/i.test(value || '')) {
    if (parent && parent.nodeType === 1) return computedValue(parent, name);
  }
  if (element.localName === 'embed' && element.hasAttribute('hidden') && (name === 'width' || name === 'height')) {
    return '0px';
  }
  return Object.prototype.hasOwnProperty.call(INITIAL, name) ? INITIAL[name] : '';
}

// A page's name for a property (`marginLeft`, `cssFloat`, `margin-left`)
// as CSS writes it; null for a name that is none.
function cssPropertyName(name) {
  if (name === 'cssFloat') return 'float';
  if (/^-?[a-z]+(-[a-z]+)*$/.test(name)) return name;
  if (!/^[A-Za-z][A-Za-z0-9]*$/.test(name)) return null;
  var hyphenated = name.replace(/[A-Z]/g, function (upper) { return '-' + upper.toLowerCase(); });
  return /^(moz|webkit)-/.test(hyphenated) ? '-' + hyphenated : hyphenated;
}

// window.getComputedStyle(element[, pseudo]): read-only and live, as in
// browsers; with a pseudo-element every value is '' (its style would come
// from style sheets).
function installComputedStyle(global) {
  global.getComputedStyle = function (element, pseudo) {
    if (!element || typeof element !== 'object' && typeof element !== 'function' || element.nodeType !== 1) {
      throw new TypeError('Argument 1 of Window.getComputedStyle does not implement interface Element.');
    }
    var ofPseudo = pseudo !== undefined && pseudo !== null && String(pseudo) !== '';
    function value(name) { return ofPseudo ? '' : computedValue(element, name); }
    function names() {
      if (ofPseudo) return [];
      var list = Object.keys(declarationsOf(element));
      ['display'].concat(Object.keys(INITIAL)).forEach(function (name) {
        if (list.indexOf(name) < 0) list.push(name);
      });
      return list;
    }
    function readOnly() {
      var error = new Error('Modifications are not allowed for this document');
      error.name = 'NoModificationAllowedError';
      throw error;
    }
    var members = {
      getPropertyValue: function (name) { return value(String(name).toLowerCase()); },
      getPropertyPriority: function () { return ''; },
      item: function (index) { return names()[index >>> 0] || ''; },
      setProperty: readOnly,
      removeProperty: readOnly,
      cssText: '',
      parentRule: null
    };
    return new Proxy(members, {
      get: function (target, name) {
        if (name === 'length') return names().length;
        if (typeof name === 'symbol' || String(name) in target) return target[name];
        name = String(name);
        if (/^\d+$/.test(name)) return names()[Number(name)];
        var css = cssPropertyName(name);
        return css === null ? undefined : value(css);
      },
      set: readOnly
    });
  };
}

// The DOM library keeps the property names of a style attribute as written
// ("DISPLAY: NONE") and looks them up in lower case; CSS's names are in any
// case. Setting or removing a property through element.style drops its
// declarations written in another case, so that style.display = 'block'
// (or '') after style="DISPLAY:NONE" replaces it, as in a browser. Its
// prototype's members cannot be redefined: the styles it makes get a
// prototype of ours in front of its own.
function mendStyleNameCase(CSSStyleDeclaration) {
  var library = CSSStyleDeclaration.prototype;
  function dropOtherCases(style, name) {
    var styles = style._parsed, dropped = false;
    Object.keys(styles.property).forEach(function (written) {
      if (written === name || written.toLowerCase() !== name) return;
      delete styles.property[written];
      delete styles.priority[written];
      dropped = true;
    });
    if (dropped) style._serialize();
  }
  function mended(method) {
    return {
      value: function (property) {
        var result = library[method].apply(this, arguments);
        var name = String(property).toLowerCase();
        // A value the library refused leaves the declarations as they were.
        if (method === 'removeProperty' || name in this._parsed.property) dropOtherCases(this, name);
        return result;
      },
      writable: true, configurable: true
    };
  }
  CSSStyleDeclaration.prototype = Object.create(library, {
    setProperty: mended('setProperty'),
    removeProperty: mended('removeProperty')
  });
}
