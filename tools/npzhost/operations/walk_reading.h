// What a trace makes of one allow-list walk: the entry that let the site in
// (and, from common/, the levels of the host name that can have no entry),
// and the opens with the repeats of "*" (one round of four places per level) folded together.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "host/platform_probe.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/common/skipped_levels.h"
#include "tools/npzhost/operations/walk_record.h"

namespace npzhost::cli {

struct MatchedEntry {
  HKEY hive;
  std::string root;  // the allow-list root, without its final backslash
  std::string name;  // the entry's key name: the level of the host name, or "*"
  ReachedKey reached;
};

// The first open that found its key, split into root and entry name.
std::optional<MatchedEntry> MatchedEntryOf(const WalkRecord& opens, bool underWow64);

using GroupedOpen = WalkRecord::Fold;

// The opens in order, each later open of the same key with the same answer
// counted into the first (`first` indexes `opens`).
std::vector<GroupedOpen> GroupRepeatedOpens(const WalkRecord& opens);

}  // namespace npzhost::cli
