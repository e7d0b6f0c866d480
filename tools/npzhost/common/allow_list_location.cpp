#include "tools/npzhost/common/allow_list_location.h"

#include "host/platform_probe.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

const char kWhereEntriesMustBeWritten[] =
    R"(Where allow-list entries must be written. The plug-in is a 32-bit program and
opens NAME below the root (and below the same root under Software\Wow6432Node)
  Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains\
in HKEY_CURRENT_USER, one key for 32- and 64-bit programs, and in
HKEY_LOCAL_MACHINE, where on 64-bit Windows it sees only the 32-bit view, which
64-bit programs see as HKEY_LOCAL_MACHINE\Software\Wow6432Node. npzhost is
32-bit too: npzhost sites add NAME [--machine] writes where the plug-in looks.
With other tools:
  reg add "HKLM\Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains\NAME" /reg:32 /f
  group-policy registry preference (hive HKEY_LOCAL_MACHINE; its client is 64-bit), key path
    SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains\NAME
An entry in the 64-bit view allows nothing for the 32-bit plug-in (only the
64-bit one reads it): npzhost sites list --all shows it, and npzhost --trace
shows the view each open reached.
)";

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
