// The legacy statics of RegExp that browsers keep and this engine lacks:
// RegExp.$1 to $9, lastMatch ($&), lastParen ($+), leftContext ($`),
// rightContext ($') and input ($_), those of the last exec or test that
// matched. Old pages read them (`/(\d+)\.(\d+)/.test(version); RegExp.$1`),
// and so does the DOM library's CSS parser, for every length, number and
// colour in a style. String's match, replace and search leave them as they were.
function installRegExpStatics(RegExp) {
  var engineExec = RegExp.prototype.exec;
  var last = null;
  function method(name, value) {
    Object.defineProperty(RegExp.prototype, name, { value: value, writable: true, configurable: true });
  }
  method('exec', function exec(string) {
    var match = engineExec.call(this, string);
    if (match) last = match;
    return match;
  });
  method('test', function test(string) {
    var match = engineExec.call(this, string);
    if (match) last = match;
    return match !== null;
  });
  function statics(names, read) {
    names.forEach(function (name) {
      Object.defineProperty(RegExp, name, {
        get: function () { return last ? read(last) : ''; }, configurable: true
      });
    });
  }
  [1, 2, 3, 4, 5, 6, 7, 8, 9].forEach(function (group) {
    statics(['$' + group], function (match) { return match[group] === undefined ? '' : match[group]; });
  });
  statics(['lastMatch', '$&'], function (match) { return match[0]; });
  statics(['lastParen', '$+'], function (match) {
    return match.length > 1 && match[match.length - 1] !== undefined ? match[match.length - 1] : '';
  });
  statics(['leftContext', '$`'], function (match) { return match.input.slice(0, match.index); });
  statics(['rightContext', "$'"], function (match) {
    return match.input.slice(match.index + match[0].length);
  });
  statics(['input', '$_'], function (match) { return match.input; });
}
