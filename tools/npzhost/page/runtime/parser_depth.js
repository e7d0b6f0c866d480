// The DOM library's tree builder asks, for each start tag, whether an
// element of a name is "in scope" by walking its whole stack of open
// elements: 10,000 nested <div>s took a minute, time growing with the
// square of the depth. The stack here counts the HTML elements of each
// name it holds, so that the usual answer, none of that name open, takes
// no walk; the rest is the library's own.
function mendElementStack(HTMLParser) {
  var Stack = HTMLParser.ElementStack;
  var HTML = 'http://www.w3.org/1999/xhtml';
  function isIndex(name) { return typeof name === 'string' && /^(0|[1-9]\d*)$/.test(name); }
  function CountedStack() {
    Stack.call(this);
    var counts = Object.create(null);
    function count(element, by) {
      if (element && element.namespaceURI === HTML) counts[element.localName] = (counts[element.localName] || 0) + by;
    }
    Object.defineProperty(this, '_npzCounts', { value: counts });
    this.elements = new Proxy([], {
      set: function (target, name, value) {
        if (name === 'length') {
          for (var i = Number(value); i < target.length; i++) count(target[i], -1);
        } else if (isIndex(name)) {
          count(target[name], -1);
          count(value, 1);
        }
        target[name] = value;
        return true;
      },
      deleteProperty: function (target, name) {
        if (isIndex(name)) count(target[name], -1);
        delete target[name];
        return true;
      }
    });
  }
  CountedStack.prototype = Stack.prototype;
  HTMLParser.ElementStack = CountedStack;
  var inSpecificScope = Stack.prototype.inSpecificScope;
  Stack.prototype.inSpecificScope = function (tag, set) {
    if (typeof tag === 'string' && this._npzCounts && !this._npzCounts[tag]) return false;
    return inSpecificScope.call(this, tag, set);
  };
}
