// The page's style sheets and the cascade, for what a page and the
// instance decisions read of an element's style: every <style> and every
// <link rel=stylesheet> of the document in its order, their rules' selectors
// matched by the DOM library's own selector engine, the declarations sorted
// by origin and importance, specificity and order, the inline style last.
// Sheets are read again at the next style read after any change of the
// document (a <style> added, a class changed, a sheet disabled).

// Calls visit(c, i) for each character of the text outside its strings.
function eachOutsideStrings(text, visit) {
  var quote = '';
  for (var i = 0; i < text.length; i++) {
    var c = text.charAt(i);
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
    } else {
      visit(c, i);
    }
  }
}

// The text's parts between the separators outside brackets, parentheses
// and strings, trimmed, the empty ones left out.
function splitOutside(text, separator) {
  var parts = [], depth = 0, start = 0;
  eachOutsideStrings(text, function (c, i) {
    if (c === '(' || c === '[') depth++;
    else if ((c === ')' || c === ']') && depth) depth--;
    else if (c === separator && !depth) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  });
  parts.push(text.slice(start));
  return parts.map(function (part) { return part.replace(/^\s+|\s+$/g, ''); })
              .filter(function (part) { return part !== ''; });
}
function splitList(text) { return splitOutside(text, ','); }

// The declarations of a block of CSS text, in their order: [name, value, important].
function parseDeclarations(text) {
  var list = [];
  splitOutside(String(text).replace(/\/\*[\s\S]*?(\*\/|$)/g, ' '), ';').forEach(function (part) {
    var colon = part.indexOf(':');
    if (colon < 0) return;
    var name = part.slice(0, colon).replace(/^\s+|\s+$/g, '').toLowerCase();
    var value = part.slice(colon + 1).replace(/^\s+|\s+$/g, '');
    var important = /!\s*important$/i.test(value);
    if (important) value = value.replace(/\s*!\s*important$/i, '');
    if (/^-?[a-z_][a-z0-9_-]*$/.test(name) && value) list.push([name, value, important]);
  });
  return list;
}

// The top-level items of a sheet's text: {prelude, body} for a block,
// {prelude} for a statement such as @import or @charset.
function sheetItems(text) {
  var items = [], depth = 0, start = 0, open = -1;
  function trimmed(from, to) { return text.slice(from, to).replace(/^\s+|\s+$/g, ''); }
  eachOutsideStrings(text, function (c, i) {
    if (c === '{') {
      if (depth++ === 0) open = i;
    } else if (c === '}') {
      if (depth && --depth === 0) {
        items.push({ prelude: trimmed(start, open), body: text.slice(open + 1, i) });
        start = i + 1;
      }
    } else if (c === ';' && !depth) {
      items.push({ prelude: trimmed(start, i) });
      start = i + 1;
    }
  });
  if (depth) items.push({ prelude: trimmed(start, open), body: text.slice(open + 1) });
  return items;
}

// A selector's specificity as one number (ids, then classes, attributes and
// pseudo-classes, then types), or -1 for one that selects a pseudo-element,
// which no element is.
function specificity(selector) {
  var text = selector.replace(/"(\\.|[^"\\])*"|'(\\.|[^'\\])*'/g, '""')
                     .replace(/\[[^\]]*\]/g, function () { return ' [] '; });
  if (/::|:(before|after|first-line|first-letter)\b/i.test(text)) return -1;
  var attributes = (text.match(/\[\]/g) || []).length;
  text = text.replace(/\[\]/g, ' ').replace(/:not\(/gi, ' (');
  var ids = (text.match(/#[\w-]+/g) || []).length;
  var classes = (text.match(/\.[\w-]+/g) || []).length;
  var pseudo = (text.match(/:[\w-]+/g) || []).length;
  text = text.replace(/#[\w-]+|\.[\w-]+|:[\w-]+(\([^)]*\))?/g, ' ');
  var types = (text.match(/(^|[\s>+~(])[a-zA-Z][\w-]*/g) || []).length;
  return ids * 10000 + (classes + attributes + pseudo) * 100 + types;
}

// Whether a media query list applies to this screen (a fixed viewport):
// screen and all do, print and the other types do not; widths and heights
// are compared with the viewport's.
function mediaApplies(media, viewport) {
  if (media === null || /^\s*$/.test(media)) return true;
  return splitList(String(media).toLowerCase()).some(function (query) {
    var negated = /^not\s/.test(query);
    query = query.replace(/^(not|only)\s+/, '');
    var type = /^[a-z-]+/.exec(query);
    var applies = !type || type[0] === 'all' || type[0] === 'screen';
    var feature, features = /\(\s*(min|max)-(width|height)\s*:\s*([\d.]+)px\s*\)/g;
    while (applies && (feature = features.exec(query))) {
      var size = feature[2] === 'width' ? viewport.width : viewport.height;
      applies = feature[1] === 'min' ? size >= Number(feature[3]) : size <= Number(feature[3]);
    }
    return negated ? !applies : applies;
  });
}

// The rules of a sheet's text: {selector, specificity, declarations}, one
// for each selector of a rule, with @media blocks that apply opened and
// @import followed through `load` (an import's URL -> {text, load}).
function sheetRules(text, viewport, load, depth, where) {
  var rules = [];
  sheetItems(String(text).replace(/\/\*[\s\S]*?(\*\/|$)/g, ' ')).forEach(function (item) {
    var prelude = item.prelude;
    if (prelude.charAt(0) === '@') {
      var keyword = /^@([\w-]+)/.exec(prelude);
      keyword = keyword ? keyword[1].toLowerCase() : '';
      if (keyword === 'media' && item.body !== undefined) {
        if (mediaApplies(prelude.slice(6), viewport)) {
          rules = rules.concat(sheetRules(item.body, viewport, load, depth, where));
        }
      } else if (keyword === 'supports' && item.body !== undefined) {
        rules = rules.concat(sheetRules(item.body, viewport, load, depth, where));
      } else if (keyword === 'import' && item.body === undefined && depth < 8) {
        var target = /^@import\s+(?:url\(\s*)?["']?([^"')\s]+)["']?\s*\)?\s*(.*)$/i.exec(prelude);
        if (target && mediaApplies(target[2] || null, viewport)) {
          var imported = load(target[1]);
          if (imported.text !== null) {
            rules = rules.concat(sheetRules(imported.text, viewport, imported.load, depth + 1, imported.where));
          }
        }
      }
      return;
    }
    if (item.body === undefined) return;
    var declarations = parseDeclarations(item.body);
    if (!declarations.length) return;
    splitList(prelude).forEach(function (selector) {
      var weight = specificity(selector);
      if (weight >= 0) {
        rules.push({ selector: selector, specificity: weight, declarations: declarations, where: where });
      }
    });
  });
  return rules;
}

// The sheets of a document and the cascade over them. `loadSheet(element,
// href)` gives a linked sheet's text, or null when it cannot be had.
function StyleSheets(doc, viewport, loadSheet) {
  var generation = 1;
  var cached = { generation: 0, rules: [] };
  this.changed = function () { generation++; };
  this.generation = function () { return generation; };

  function isSheetLink(element) {
    var rel = ' ' + String(element.getAttribute('rel') || '').toLowerCase().replace(/\s+/g, ' ') + ' ';
    return rel.indexOf(' stylesheet ') >= 0 && rel.indexOf(' alternate ') < 0 && element.hasAttribute('href');
  }
  // A sheet's rules, kept with the text they came from.
  // A sheet's text: its <style>'s, or its link's file (null when it could
  // not be had), or its rules as script last changed them (insertRule).
  function textOf(element) {
    var text;
    if (element.localName === 'style') {
      text = element.textContent;
    } else {
      if (!element._npzSheetText || element._npzSheetText.href !== element.getAttribute('href')) {
        var href = element.getAttribute('href');
        element._npzSheetText = { href: href, text: loadSheet(element, href) };
      }
      text = element._npzSheetText.text;
    }
    var changed = element._npzRuleTexts;
    return changed && changed.base === text ? changed.rules.join('\n') : text;
  }
  this.textOf = textOf;
  // The sheet's rules as script sets them (CSSStyleSheet.insertRule).
  this.setRuleTexts = function (element, rules) {
    element._npzRuleTexts = null;
    element._npzRuleTexts = { base: textOf(element), rules: rules };
    generation++;
  };
  // A <style>, or a <link rel=stylesheet>, of CSS.
  function isSheetElement(element) {
    if (element.localName === 'link' && !isSheetLink(element)) return false;
    var type = element.getAttribute('type');
    return type === null || type === '' || /^\s*text\/css\s*(;.*)?$/i.test(type);
  }
  this.isSheet = isSheetElement;
  function rulesOf(element, where) {
    var text = textOf(element);
    if (text === null) return [];
    var kept = element._npzSheetRules;
    if (kept && kept.text === text) return kept.rules;
    var rules = sheetRules(text, viewport, importer(element, element.getAttribute('href')), 0, where);
    element._npzSheetRules = { text: text, rules: rules };
    return rules;
  }
  // An @import's URL is relative to the sheet that imports it.
  function importer(element, base) {
    return function (href) {
      var folder = base && !/^[a-z][a-z0-9+.-]*:|^\//i.test(href) ? base.replace(/[?#].*$/, '').replace(/[^\/]*$/, '') : '';
      var imported = folder + href;
      return { text: loadSheet(element, imported), load: importer(element, imported), where: imported };
    };
  }
  function rules() {
    if (cached.generation === generation) return cached.rules;
    var all = [], styles = 0;
    var found = doc.querySelectorAll('style, link');
    for (var i = 0; i < found.length; i++) {
      var element = found[i];
      if (element._npzDisabled || !isSheetElement(element)) continue;
      if (!mediaApplies(element.getAttribute('media'), viewport)) continue;
      var where = element.localName === 'style' ? '<style> ' + (++styles) : element.getAttribute('href');
      all = all.concat(rulesOf(element, where));
    }
    all.forEach(function (rule, order) { rule.order = order; });
    cached = { generation: generation, rules: all };
    return all;
  }
  // Reads a linked sheet now, as a browser does at its insertion.
  this.load = function (element) {
    if (element.rooted && isSheetLink(element) && mediaApplies(element.getAttribute('media'), viewport)) {
      rulesOf(element, element.getAttribute('href'));
    }
  };
  function matches(element, selector) {
    try {
      return element.matches(selector);
    } catch (e) {
      return false;  // a selector the engine cannot read drops its rule, as in browsers
    }
  }

  // The element's declarations after the cascade: lower-case name -> value,
  // and for each name where it came from (origins[name]).
  this.declarations = function (element) {
    var kept = element._npzCascade;
    if (kept && kept.generation === generation) return kept.declared;
    var winners = Object.create(null);
    function consider(name, value, rank, weight, order, from) {
      var best = winners[name];
      if (best && (best.rank > rank || best.rank === rank &&
                   (best.weight > weight || best.weight === weight && best.order > order))) return;
      winners[name] = { value: value, rank: rank, weight: weight, order: order, from: from };
    }
    // Author normal < inline normal < author !important < inline !important.
    rules().forEach(function (rule) {
      if (!matches(element, rule.selector)) return;
      rule.declarations.forEach(function (d, i) {
        consider(d[0], d[1], d[2] ? 3 : 1, rule.specificity, rule.order * 1000 + i,
                 'style sheet rule ' + rule.selector + ' in ' + rule.where);
      });
    });
    parseDeclarations(element.getAttribute('style') || '').forEach(function (d, i) {
      consider(d[0], d[1], d[2] ? 4 : 2, 0, i, 'inline style');
    });
    var declared = Object.create(null), origins = Object.create(null);
    Object.keys(winners).forEach(function (name) {
      declared[name] = winners[name].value;
      origins[name] = winners[name].from;
    });
    Object.defineProperty(declared, '_origins', { value: origins });
    element._npzCascade = { generation: generation, declared: declared };
    return declared;
  };

  // <style>.disabled and <link>.disabled, as in browsers: a disabled sheet
  // applies nothing.
  this.installDisabled = function (prototypes, onChange) {
    prototypes.forEach(function (prototype) {
      Object.defineProperty(prototype, 'disabled', {
        get: function () { return !!this._npzDisabled; },
        set: function (value) {
          Object.defineProperty(this, '_npzDisabled', { value: !!value, writable: true, configurable: true });
          generation++;
          onChange();
        },
        configurable: true
      });
    });
  };
}
