/*
 * Turns the two flags of a location into registry paths: `machine` picks the hive and `wow64` the
 * root with the Wow6432Node component. Both roots end in a backslash, so EntryKeyPath can append a
 * name directly, while RootKeyPath drops it and DisplayPath puts the hive name in front of that
 * result.
 */
#include "tools/sites/allow_list_location.h"

namespace npz::sites {

const char kAllowListRoot[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";
const char kAllowListRootWow64[] =
    "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\"
    "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains\\";
// Lengths without the terminating zero; they differ by the 12 characters of Wow6432Node and its
// backslash.
static_assert(sizeof(kAllowListRoot) - 1 == 115 && sizeof(kAllowListRootWow64) - 1 == 127,
              "the roots the plug-in opens");

HKEY HiveOf(const AllowListLocation& location) {
  return location.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

const char* RootOf(const AllowListLocation& location) {
  return location.wow64 ? kAllowListRootWow64 : kAllowListRoot;
}

std::string RootKeyPath(const AllowListLocation& location) {
  std::string path = RootOf(location);
  path.pop_back();
  return path;
}

std::string EntryKeyPath(const AllowListLocation& location, const std::string& name) {
  return RootOf(location) + name;
}

std::string DisplayPath(const AllowListLocation& location) {
  return (location.machine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") +
         RootKeyPath(location);
}

}  // namespace npz::sites
