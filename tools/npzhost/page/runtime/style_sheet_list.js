// document.styleSheets: each sheet of the page as a CSSStyleSheet, with its
// owner, href, media, disabled, and its rules as cssRules, insertRule and
// deleteRule change them (the rules' text only; their style objects are
// read-only here).
function installStyleSheetList(doc, sheets, restyled) {
  function ruleObject(item) {
    var text = item.body === undefined ? item.prelude + ';'
             : item.prelude + ' { ' + item.body.replace(/^\s+|\s+$/g, '') + ' }';
    var rule = { cssText: text, parentStyleSheet: null };
    if (item.prelude.charAt(0) === '@') {
      rule.type = /^@media/i.test(item.prelude) ? 4 : /^@import/i.test(item.prelude) ? 3 : 0;
    } else {
      var declared = Object.create(null);
      parseDeclarations(item.body || '').forEach(function (d) { declared[d[0]] = d[1]; });
      rule.type = 1;
      rule.selectorText = item.prelude;
      rule.style = {
        cssText: (item.body || '').replace(/^\s+|\s+$/g, ''),
        getPropertyValue: function (name) { return declared[String(name).toLowerCase()] || ''; }
      };
    }
    return rule;
  }
  function itemsOf(element) {
    var text = sheets.textOf(element);
    return text === null ? [] : sheetItems(String(text).replace(/\/\*[\s\S]*?(\*\/|$)/g, ' '));
  }
  function texts(element) {
    return itemsOf(element).map(function (item) { return ruleObject(item).cssText; });
  }
  function sheetOf(element) {
    if (element._npzSheetObject) return element._npzSheetObject;
    var sheet = {
      ownerNode: element, type: 'text/css', parentStyleSheet: null,
      insertRule: function (rule, index) {
        var list = texts(element);
        index = index === undefined ? 0 : index >>> 0;
        if (index > list.length) {
          var error = new Error('Index or size is negative or greater than the allowed amount');
          error.name = 'IndexSizeError';
          throw error;
        }
        list.splice(index, 0, String(rule));
        sheets.setRuleTexts(element, list);
        restyled();
        return index;
      },
      deleteRule: function (index) {
        var list = texts(element);
        list.splice(index >>> 0, 1);
        sheets.setRuleTexts(element, list);
        restyled();
      }
    };
    Object.defineProperty(sheet, 'href', { get: function () {
      var href = element.localName === 'link' ? element.getAttribute('href') : null;
      return href === null ? null : doc._resolve(href) || href;
    }, enumerable: true });
    Object.defineProperty(sheet, 'title', { get: function () { return element.getAttribute('title'); }, enumerable: true });
    Object.defineProperty(sheet, 'media', { get: function () {
      var text = element.getAttribute('media') || '';
      return { mediaText: text, length: text ? splitList(text).length : 0, toString: function () { return text; } };
    }, enumerable: true });
    Object.defineProperty(sheet, 'disabled', {
      get: function () { return element.disabled; },
      set: function (value) { element.disabled = value; },
      enumerable: true
    });
    Object.defineProperty(sheet, 'cssRules', { get: function () {
      return itemsOf(element).map(function (item) {
        var rule = ruleObject(item);
        rule.parentStyleSheet = sheet;
        return rule;
      });
    }, enumerable: true });
    Object.defineProperty(sheet, 'rules', { get: function () { return sheet.cssRules; } });
    Object.defineProperty(sheet, 'toString', { value: function () { return '[object CSSStyleSheet]'; } });
    element._npzSheetObject = sheet;
    return sheet;
  }
  Object.defineProperty(doc, 'styleSheets', {
    get: function () {
      var list = Array.prototype.filter.call(doc.querySelectorAll('style, link'), sheets.isSheet).map(sheetOf);
      list.item = function (index) { return list[index >>> 0] || null; };
      return list;
    },
    configurable: true, enumerable: true
  });
  // element.sheet, as browsers give a <style> or a sheet's <link> its sheet.
  return function (prototypes) {
    prototypes.forEach(function (prototype) {
      Object.defineProperty(prototype, 'sheet', {
        get: function () { return this.rooted && sheets.isSheet(this) ? sheetOf(this) : null; },
        configurable: true
      });
    });
  };
}
