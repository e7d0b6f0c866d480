// `npzhost sites check`: the plug-in's walk over the allow list, made by the
// tool without loading the plug-in. Same opens in the same order: each level
// (cut at the first dot) in the four places, then "*" once per level on the
// way back; a level holding a NUL or a backslash has no entry of its own,
// nor has a level whose key path would be longer than the registry can count.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;

// Levels are kept as where they start in the host name, not as copies: a
// name of many levels would take the square of its length.
struct CheckedOpen {
  AllowListLocation location;
  size_t level;  // the index of the level looked for in SiteCheck::levels, or kWildcard
  bool found = false;
};

struct SiteCheck {
  static constexpr size_t kWildcard = static_cast<size_t>(-1);  // the entry "*"

  std::string host;
  bool allowed = false;
  std::vector<size_t> levels;  // where each level starts in `host`, the name itself first
  size_t skippedLevels = 0;    // the first this many levels have no entry of their own
  std::vector<CheckedOpen> opens;  // in the plug-in's order; the last one found if allowed

  std::string Level(size_t index) const { return host.substr(levels[index]); }
  std::string Name(const CheckedOpen& open) const {
    return open.level == kWildcard ? std::string("*") : Level(open.level);
  }
};

// Answers whether the entry `name` exists in one place.
using EntryProbe = std::function<bool(const AllowListLocation&, const std::string& name)>;

SiteCheck WalkAllowList(const std::string& hostName, const EntryProbe& probe);

}  // namespace npz::sites
