var first = 1;
var second = 2;
nosuch.call();
