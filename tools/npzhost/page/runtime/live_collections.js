// The DOM's live collections (document.embeds, form.elements, a name's
// elements in document[name]): each read looks at the document as it is
// now, as the browsers' HTMLCollection does. `members()` gives the
// elements in tree order; `namedGetter(name)`, where given, answers
// collection[name]; `extras` adds {methods, getters, setters}.
function liveCollection(members, kind, namedGetter, extras) {
  extras = extras || {};
  var getters = extras.getters || {}, setters = extras.setters || {};
  function has(object, name) { return Object.prototype.hasOwnProperty.call(object, name); }
  function named(list, name) {
    for (var i = 0; i < list.length; i++) {
      if (list[i].getAttribute('id') === name || list[i].getAttribute('name') === name) return list[i];
    }
    return null;
  }
  var own = {
    item: function (index) { return members()[index >>> 0] || null; },
    namedItem: function (name) {
      var found = namedGetter ? namedGetter(String(name)) : named(members(), String(name));
      return found === undefined ? null : found;
    }
  };
  Object.keys(extras.methods || {}).forEach(function (name) { own[name] = extras.methods[name]; });
  var target = Object.create(null);
  return new Proxy(target, {
    get: function (target, name) {
      if (typeof name === 'symbol') {
        if (name === Symbol.toStringTag) return kind || 'HTMLCollection';
        return undefined;
      }
      if (has(own, name)) return own[name];
      if (has(getters, name)) return getters[name]();
      if (name === 'toString') return function () { return '[object ' + (kind || 'HTMLCollection') + ']'; };
      var list = members();
      if (name === 'length') return list.length;
      if (/^(0|[1-9]\d*)$/.test(name)) return list[Number(name)];
      if (namedGetter) return namedGetter(name);
      var found = named(list, name);
      return found === null ? undefined : found;
    },
    has: function (target, name) {
      if (typeof name === 'symbol') return false;
      var list = members();
      if (name === 'length' || has(own, name) || has(getters, name)) return true;
      if (/^(0|[1-9]\d*)$/.test(name)) return Number(name) < list.length;
      return namedGetter ? namedGetter(name) !== undefined : named(list, name) !== null;
    },
    set: function (target, name, value) {
      if (typeof name === 'string' && has(setters, name)) setters[name](value);
      return true;
    },
    ownKeys: function () {
      var keys = [];
      for (var i = 0; i < members().length; i++) keys.push(String(i));
      return keys;
    }
  });
}

// The elements of a form or document that carry a name: one element, or a
// live collection of them when the name repeats (a RadioNodeList in a
// form, an HTMLCollection in the document), as browsers' named access
// gives; undefined for none.
function namedAccess(members, kind) {
  var list = members();
  if (!list.length) return undefined;
  if (list.length === 1) return list[0];
  return liveCollection(members, kind);
}
