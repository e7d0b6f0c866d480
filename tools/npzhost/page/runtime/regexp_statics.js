// The legacy statics of RegExp that browsers keep and the engine lacks:
// RegExp.$1 to $9, lastMatch ($&), lastParen ($+), leftContext ($`),
// rightContext ($') and input ($_), those of the last exec or test that
// matched. Old pages read them (`/(\d+)\.(\d+)/.test(version); RegExp.$1`),
// and so does the DOM library's CSS parser, for every length, number and
// colour in a style. Page script sees the matches of page script only, as
// in a browser, whose DOM does not run script: a DOM call between a page's
// test and its read of RegExp.$1 leaves them as the page's test made them.
// String's match, replace and search leave them as they were.
//
// Telling the page's matches from the library's takes a look up the call
// stack, too slow for the library's tokenizer on a page of megabytes:
// while `onlyLibraryRuns()` says no page script is on the stack (the parse
// between scripts), no look is taken.
function installRegExpStatics(global, natives, onlyLibraryRuns) {
  var RegExp = global.RegExp;
  var engineExec = RegExp.prototype.exec;
  var last = null, pageLast = null;
  // Whether the function `level` frames up the call stack from byPage (or
  // the first script function past it, past natives such as call and
  // apply) is the page's: not this runtime's or the DOM library's, whose
  // names start with '('.
  function byPage(level) {
    for (var past = level; past < level + 8; past++) {
      var file = natives.frameFile(past);
      if (file) return file.charAt(0) !== '(';
    }
    return false;
  }
  function record(match) {
    if (!match) return;
    last = match;
    if (!onlyLibraryRuns() && byPage(3)) pageLast = match;  // byPage, record, exec or test, its caller
  }
  function method(name, value) {
    Object.defineProperty(RegExp.prototype, name, { value: value, writable: true, configurable: true });
  }
  method('exec', function exec(string) {
    var match = engineExec.call(this, string);
    record(match);
    return match;
  });
  method('test', function test(string) {
    var match = engineExec.call(this, string);
    record(match);
    return match !== null;
  });
  function statics(names, read) {
    names.forEach(function (name) {
      Object.defineProperty(RegExp, name, {
        get: function () {
          var match = !onlyLibraryRuns() && byPage(2) ? pageLast : last;  // byPage, this getter, its reader
          return match ? read(match) : '';
        },
        configurable: true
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
