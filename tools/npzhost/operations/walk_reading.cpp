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

std::vector<SkippedLevel> SkippedLevels(const std::string& hostname) {
  const size_t last = hostname.find_last_of(std::string("\0\\", 2));
  std::vector<SkippedLevel> levels;
  if (last == std::string::npos) return levels;
  for (size_t start = 0; start <= last;) {
    const std::string level = hostname.substr(start);
    const bool nul = level.find('\0') != std::string::npos;
    const bool backslash = level.find('\\') != std::string::npos;
    levels.push_back({level, nul && backslash ? "a NUL and a backslash"
                             : nul           ? "a NUL"
                                             : "a backslash"});
    const size_t dot = hostname.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return levels;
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
