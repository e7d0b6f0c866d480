// The places in an error's stack as the engine writes it, one frame a line:
// "    at f (page.html:5:3)", "    at page.html:2:1", "    at f (native)".
// The innermost that is a page's own, for the place of an error or a timer:
// frames of the runtime and of the DOM library (files named "(...)") and
// natives do not count.
function pageFrameOf(stack, skip) {
  var lines = String(stack || '').split('\n');
  for (var i = skip || 0; i < lines.length; i++) {
    var frame = /\((.*):(\d+):(\d+)\)\s*$/.exec(lines[i]) || /^\s*at (.*):(\d+):(\d+)\s*$/.exec(lines[i]);
    if (frame && frame[1].charAt(0) !== '(') {
      return { file: frame[1], line: Number(frame[2]), column: Number(frame[3]) };
    }
  }
  return null;
}
