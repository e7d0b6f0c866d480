/*
 * Builds the hive, root and key paths of an allow list from the two flags of its location.
 */
#include "tools/npzhost/sites/allow_list_location.h"

namespace npz::sites {

HKEY HiveOf(const AllowListLocation& location) {
  return location.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

const char* RootOf(const AllowListLocation& location) {
  return location.wow64 ? kAllowListRootWow64 : kAllowListRoot;
}

std::string RootKeyPath(const AllowListLocation& location) {
  std::string path = RootOf(location);
  // Relies on both roots ending in a backslash; without one, the last letter would be lost.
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
