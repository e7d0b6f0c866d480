// `npzhost sites check`: the plug-in's walk over the allow list, made by the
// tool without loading the plug-in. Same opens in the same order: each level
// (cut at the first dot) in the four places, then "*" once per level on the
// way back; a level holding a NUL or a backslash has no entry of its own.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;

struct CheckedOpen {
  AllowListLocation location;
  std::string name;  // the level looked for, or "*"
  bool found = false;
};

struct SiteCheck {
  bool allowed = false;
  std::vector<std::string> levels;          // every level, the name itself first
  std::vector<std::string> skippedLevels;   // levels with no entry of their own
  std::vector<CheckedOpen> opens;           // in the plug-in's order; the last one found if allowed
};

// Answers whether the entry `name` exists in one place.
using EntryProbe = std::function<bool(const AllowListLocation&, const std::string& name)>;

SiteCheck WalkAllowList(const std::string& hostName, const EntryProbe& probe);

}  // namespace npz::sites
