/*
 * Draws two readings from a finished walk: the allow-list entry that was found, and the opens with
 * repeats folded.
 */
#include "tools/npzhost/operations/walk_reading.h"

#include "tools/npzhost/common/allow_list_location.h"

namespace npzhost::cli {

std::optional<MatchedEntry> MatchedEntryOf(const WalkRecord& opens, bool underWow64) {
  for (size_t i = 0; i < opens.size(); ++i) {
    if (opens.Result(i) != ERROR_SUCCESS) continue;
    const RegistryOpen open = opens[i];
    // A key that was opened but is no allow-list entry is passed over, and the search goes on with
    // the next open.
    if (const std::optional<AllowListEntry> entry = EntryOfKey(open.hive, open.path)) {
      return MatchedEntry{open.hive, RootKeyPath(entry->location), entry->name,
                          ReachedBy(open.hive, open.path, underWow64)};
    }
  }
  return std::nullopt;
}

std::vector<GroupedOpen> GroupRepeatedOpens(const WalkRecord& opens) { return opens.Folded(); }

}  // namespace npzhost::cli
