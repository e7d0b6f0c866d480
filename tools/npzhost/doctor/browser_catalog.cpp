/*
 * Holds the fixed table that tells the browser checks where to look for each browser and which
 * plug-in limits its builds have.
 */
#include "tools/npzhost/doctor/browser_catalog.h"

namespace npzhost::doctor {

const std::vector<BrowserKind>& KnownBrowsers() {
  // Built on the first call and kept until the program ends, so callers may hold pointers to its
  // entries.
  static const std::vector<BrowserKind> kinds = {
      {"Pale Moon", L"palemoon.exe", L"Moonchild Productions\\Pale Moon",
       {L"Moonchild Productions\\Pale Moon", L"Mozilla\\Pale Moon"}, {L"Pale Moon"}, false, false},
      {"Basilisk", L"basilisk.exe", L"Moonchild Productions\\Basilisk",
       {L"Moonchild Productions\\Basilisk", L"Mozilla\\Basilisk"}, {L"Basilisk"}, false, false},
      {"Waterfox", L"waterfox.exe", L"Waterfox", {L"Waterfox\\Waterfox", L"Mozilla\\Waterfox"},
       {L"Waterfox Classic", L"Waterfox"}, false, false},
      // ESR 52 and the forks that keep Firefox's names.
      {"Firefox", L"firefox.exe", L"Mozilla\\Firefox",
       {L"Mozilla\\Mozilla Firefox", L"Mozilla\\Mozilla Firefox ESR"}, {L"Mozilla Firefox"}, true, true},
  };
  return kinds;
}

}  // namespace npzhost::doctor
