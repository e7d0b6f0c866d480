// window.navigator of a Gecko-era Windows browser, with navigator.plugins
// and navigator.mimeTypes built from the plug-ins the runner found, as those
// browsers build them from each file's version resource.
function installNavigator(global, page) {
  function readOnly(object, name, value, enumerable) {
    Object.defineProperty(object, name, { value: value, enumerable: enumerable !== false });
  }
  // item(i), namedItem(name), [i] and [name], as the browsers' arrays are.
  function namedArray(entries, nameOf) {
    var array = Object.create(namedArray.prototype);
    entries.forEach(function (entry, i) { readOnly(array, i, entry); });
    entries.forEach(function (entry) {
      var name = nameOf(entry);
      if (!Object.prototype.hasOwnProperty.call(array, name)) readOnly(array, name, entry, false);
    });
    readOnly(array, 'length', entries.length, false);
    return array;
  }
  namedArray.prototype = {
    item: function (index) { return this[index >>> 0] || null; },
    namedItem: function (name) {
      name = String(name);
      return Object.prototype.hasOwnProperty.call(this, name) && isNaN(name) ? this[name] : null;
    }
  };

  function MimeType() {}
  MimeType.prototype.toString = function () { return '[object MimeType]'; };
  function Plugin() {}
  Plugin.prototype = Object.create(namedArray.prototype);
  Plugin.prototype.toString = function () { return '[object Plugin]'; };

  var allTypes = [];
  var plugins = page.plugins.map(function (found) {
    var types = found.mimeTypes.map(function (type) {
      var mimeType = new MimeType();
      readOnly(mimeType, 'type', type.type);
      readOnly(mimeType, 'description', type.description);
      readOnly(mimeType, 'suffixes', type.suffixes);
      return mimeType;
    });
    var plugin = namedArray(types, function (type) { return type.type; });
    Object.setPrototypeOf(plugin, Plugin.prototype);
    readOnly(plugin, 'name', found.name);
    readOnly(plugin, 'description', found.description);
    readOnly(plugin, 'filename', found.filename);
    readOnly(plugin, 'version', found.version);
    types.forEach(function (type) {
      readOnly(type, 'enabledPlugin', plugin);
      allTypes.push(type);
    });
    return plugin;
  });
  var pluginArray = namedArray(plugins, function (plugin) { return plugin.name; });
  readOnly(pluginArray, 'refresh', function () {}, false);
  var mimeTypeArray = namedArray(allTypes, function (type) { return type.type; });

  var navigator = {};
  var ua = page.userAgent;
  [['appCodeName', 'Mozilla'], ['appName', 'Netscape'], ['appVersion', '5.0 (Windows)'],
   ['platform', 'Win32'], ['oscpu', page.oscpu], ['product', 'Gecko'],
   ['productSub', '20100101'], ['vendor', ''], ['vendorSub', ''], ['userAgent', ua],
   ['language', 'en-US'], ['languages', ['en-US', 'en']], ['cookieEnabled', true],
   ['onLine', true], ['doNotTrack', 'unspecified'], ['plugins', pluginArray],
   ['mimeTypes', mimeTypeArray]].forEach(function (entry) {
    readOnly(navigator, entry[0], entry[1]);
  });
  readOnly(navigator, 'javaEnabled', function () { return false; });
  readOnly(navigator, 'taintEnabled', function () { return false; });
  readOnly(navigator, 'toString', function () { return '[object Navigator]'; }, false);
  Object.defineProperty(global, 'navigator', { value: navigator, enumerable: true });
  return navigator;
}
