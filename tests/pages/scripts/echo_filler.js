// An element of the echo fixture's with a mebibyte of filler, which the
// plug-in keeps from its arguments and gives back in every answer.
document.write('<embed id="echo" type="application/zomtri" data-filler="' + new Array(1024 * 1024 + 1).join('x') + '">');
