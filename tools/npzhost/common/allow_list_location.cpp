#include "tools/npzhost/common/allow_list_location.h"

#include "host/platform_probe.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

HKEY HiveOf(const AllowListLocation& location) {
  return location.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

const char* RootOf(const AllowListLocation& location) {
  return location.wow64 ? npz::kAllowListRootWow64 : npz::kAllowListRoot;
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
  return std::string(HiveName(HiveOf(location))) + "\\" + RootKeyPath(location);
}

bool IsSecondPlaceAgain(const AllowListLocation& location, bool underWow64) {
  return location.machine && location.wow64 && underWow64;
}

std::optional<AllowListEntry> EntryOfKey(HKEY hive, const std::string& path) {
  if (hive != HKEY_CURRENT_USER && hive != HKEY_LOCAL_MACHINE) return std::nullopt;
  for (const bool wow64 : {false, true}) {
    const AllowListLocation location{hive == HKEY_LOCAL_MACHINE, wow64};
    const std::string root = RootOf(location);
    if (!StartsWithNoCase(path, root)) continue;
    const std::string name = path.substr(root.size());
    if (name.empty() || name.find('\\') != std::string::npos) return std::nullopt;
    return AllowListEntry{location, name};
  }
  return std::nullopt;
}

}  // namespace npzhost::cli
