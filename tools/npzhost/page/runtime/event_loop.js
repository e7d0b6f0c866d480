// The event loop's clock and queues. Time is virtual: a timer's callback
// runs as soon as nothing runs before it, and the clock jumps to its time.
// Between jumps the clock goes on with real time, so Date sees a 300 ms
// timer take 300 ms and a loop waiting for a Date deadline ends.
function EventLoop(natives) {
  var skipped = 0;          // virtual time jumped over, ms
  var lastId = 0, order = 0;
  var timers = [];          // {id, at, order, callback, args, interval, where}
  var tasks = [];           // functions for the next turn, before any timer
  var loop = this;

  this.now = function () { return natives.realNow() + skipped; };

  // Browsers clamp a delay to a signed 32-bit count of milliseconds;
  // a longer one runs at once.
  function delayOf(value) {
    var delay = Math.floor(Number(value) || 0);
    return delay > 2147483647 || delay < 0 ? 0 : delay;
  }
  this.setTimer = function (callback, delay, args, repeat, where) {
    delay = delayOf(delay);
    var id = ++lastId;
    timers.push({ id: id, at: loop.now() + delay, order: ++order, callback: callback,
                  args: args, interval: repeat ? Math.max(delay, 1) : -1, where: where });
    return id;
  };
  this.clearTimer = function (id) {
    timers = timers.filter(function (timer) { return timer.id !== id; });
  };
  this.queueTask = function (task) { tasks.push(task); };
  this.hasTasks = function () { return tasks.length > 0; };
  this.takeTask = function () { return tasks.shift(); };
  this.pending = function () { return tasks.length > 0 || timers.length > 0; };

  // The next timer due, the clock moved on to its time; null when none is
  // left, or none is due by `end` (then the clock stands at `end`).
  this.nextTimer = function (end) {
    if (!timers.length) return null;
    var next = timers[0];
    timers.forEach(function (timer) {
      if (timer.at < next.at || (timer.at === next.at && timer.order < next.order)) next = timer;
    });
    var now = loop.now();
    if (next.at > end) {
      if (end > now) skipped += end - now;
      return null;
    }
    if (next.at > now) skipped += next.at - now;
    if (next.interval < 0) loop.clearTimer(next.id);
    else { next.at = Math.max(next.at, loop.now()) + next.interval; next.order = ++order; }
    return next;
  };
}

// Date on the event loop's clock, in whole milliseconds as browsers give
// it: new Date(), Date() and Date.now() read it; every other use is the
// engine's own Date.
function installClock(global, loop) {
  var EngineDate = global.Date;
  var start = EngineDate.now();
  function now() { return Math.floor(start + loop.now()); }
  function Date(a, b, c, d, e, f, g) {
    if (!(this instanceof Date)) return new EngineDate(now()).toString();
    switch (arguments.length) {
      case 0: return new EngineDate(now());
      case 1: return new EngineDate(a);
      case 2: return new EngineDate(a, b);
      case 3: return new EngineDate(a, b, c);
      case 4: return new EngineDate(a, b, c, d);
      case 5: return new EngineDate(a, b, c, d, e);
      case 6: return new EngineDate(a, b, c, d, e, f);
      default: return new EngineDate(a, b, c, d, e, f, g);
    }
  }
  Date.prototype = EngineDate.prototype;
  Object.defineProperty(EngineDate.prototype, 'constructor', { value: Date, writable: true,
                                                               configurable: true });
  Date.now = now;
  Date.parse = EngineDate.parse;
  Date.UTC = EngineDate.UTC;
  Object.defineProperty(global, 'Date', { value: Date, writable: true, configurable: true });
}
