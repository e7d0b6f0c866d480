// The arguments of a console call as Firefox's console writes them: a
// first argument that is a string substitutes its %s (the value as text),
// %d and %i (an integer), %f (a number), %o and %O (the value as the console
// shows objects) and %c (a style, which text output leaves out), %% a
// percent sign; the arguments left over follow, each as the console shows it.
function consoleText(args) {
  args = Array.prototype.slice.call(args);
  var parts = [];
  if (typeof args[0] === 'string') {
    var format = args.shift();
    parts.push(format.replace(/%(?:(%)|([sdifoOc]))/g, function (whole, percent, kind) {
      if (percent) return '%';
      if (!args.length) return whole;
      var value = args.shift();
      if (kind === 's') return typeof value === 'object' && value !== null ? inspect(value, 1, []) : text(value);
      if (kind === 'd' || kind === 'i') {
        var integer = typeof value === 'number' ? value : parseInt(value, 10);
        return text(isFinite(integer) ? (integer < 0 ? Math.ceil(integer) : Math.floor(integer)) : NaN);
      }
      if (kind === 'f') return text(typeof value === 'number' ? value : parseFloat(value));
      if (kind === 'c') return '';
      return inspect(value, 1, []);
    }));
  }
  args.forEach(function (value) { parts.push(inspect(value, 0, [])); });
  return parts.join(' ');
}
