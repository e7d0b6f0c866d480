// The DOM library's modules, each a function of (module, exports, require)
// (and the global object) made by the build's copy of it, loaded on first require as CommonJS does.
// A module the copy left out (NodeList.es6.js) is a require that throws,
// which the library itself catches.
function loadDomModules(modules, global) {
  var cache = Object.create(null);
  function require(name) {
    var key = String(name).replace(/^\.\//, '').replace(/\.js$/, '');
    if (key in cache) return cache[key].exports;
    if (!(key in modules)) throw new Error('Cannot find module ' + name);
    var module = { exports: {} };
    cache[key] = module;
    modules[key].call(module.exports, module, module.exports, require, global);
    return module.exports;
  }
  return require;
}
