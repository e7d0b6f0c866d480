#include "tools/npzhost/operations/walk_reading.h"

#include "tools/npzhost/common/allow_list_location.h"

namespace npzhost::cli {

std::optional<MatchedEntry> MatchedEntryOf(const std::vector<RegistryOpen>& opens,
                                           bool underWow64) {
  for (const RegistryOpen& open : opens) {
    if (open.result != ERROR_SUCCESS) continue;
    if (const std::optional<AllowListEntry> entry = EntryOfKey(open.hive, open.path)) {
      return MatchedEntry{open.hive, RootKeyPath(entry->location), entry->name,
                          ReachedBy(open.hive, open.path, underWow64)};
    }
  }
  return std::nullopt;
}

std::vector<GroupedOpen> GroupRepeatedOpens(const std::vector<RegistryOpen>& opens) {
  std::vector<GroupedOpen> grouped;
  for (const RegistryOpen& open : opens) {
    bool counted = false;
    for (GroupedOpen& group : grouped) {
      if (group.open.hive == open.hive && group.open.path == open.path &&
          group.open.result == open.result) {
        ++group.count;
        counted = true;
        break;
      }
    }
    if (!counted) grouped.push_back({open, 1});
  }
  return grouped;
}

}  // namespace npzhost::cli
