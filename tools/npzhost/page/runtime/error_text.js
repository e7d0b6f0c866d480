// An uncaught error's text as the browsers' consoles give it, where the
// engine words it otherwise: "x is not defined" (not "'x' is not defined"),
// "too much recursion" (not "stack overflow"), "f is not a function" with
// the expression read from the script's line (the engine says only "not a
// function"). What page script's own catch sees is the engine's text.
function browserErrorText(error, where, sourceLine) {
  var message = text(error);
  if (!(error instanceof Error)) return message;
  var name = String(error.name), said = String(error.message);
  var browsers = said;
  var undefinedName = /^'(.*)' is not defined$/.exec(said);
  if (name === 'ReferenceError' && undefinedName) browsers = undefinedName[1] + ' is not defined';
  else if (name === 'InternalError' && /^stack overflow/.test(said)) browsers = 'too much recursion';
  else if (name === 'TypeError' && said === 'not a function') {
    var callee = calleeBefore(sourceLine && where[1] ? sourceLine(where[0], where[1]) : '', where[3]);
    browsers = (callee || 'value') + ' is not a function';
  }
  return browsers === said ? message : name + ': ' + browsers;
}

// The expression called at `column` (1-based) of `line`: the member chain
// that ends before the call's opening parenthesis at or after the column.
function calleeBefore(line, column) {
  if (!line || !column) return '';
  var open = line.indexOf('(', column - 1);
  if (open < 0) return '';
  var chain = /((?:[A-Za-z_$][\w$]*|\]|\))(?:\s*(?:\.|\?\.)\s*[A-Za-z_$][\w$]*|\s*\[[^\[\]]*\])*)\s*$/
      .exec(line.slice(0, open));
  return chain ? chain[1].replace(/\s+/g, '') : '';
}
