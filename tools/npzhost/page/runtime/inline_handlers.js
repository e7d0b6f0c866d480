// Handler attributes (onclick="...") as browsers compile them: on the
// first call, not as the attribute is parsed, in a scope of the element,
// then its form, then the document, then the window, so that
// onclick="send(action)" in a form reads the form's action. Removing the
// attribute removes the handler.
function installInlineHandlers(htmlelts) {
  var changeHandlers = htmlelts.HTMLElement.prototype._attributeChangeHandlers;
  Object.keys(changeHandlers).filter(function (name) { return /^on/.test(name); }).forEach(function (name) {
    changeHandlers[name] = function (element, attribute, before, after) {
      element[name] = after === null ? null : inlineHandler(element, after);
    };
  });
}

function inlineHandler(element, body) {
  var compiled = null;
  return function (event) {
    if (!compiled) {
      var scoped = new Function('document', 'form', 'element',
                                'with (document) with (form) with (element) return function (event) {\n' + body +
                                '\n};');
      compiled = scoped(element.ownerDocument, element.form || {}, element);
    }
    return compiled.call(this, event);
  };
}
