#include "tools/npzhost/sites/site_check.h"

#include "tools/npzhost/common/skipped_levels.h"

namespace npz::sites {

namespace {

bool TestEntry(const std::string& name, const EntryProbe& probe, SiteCheck* check) {
  for (const AllowListLocation& place : npzhost::cli::kPluginPlaces) {
    const bool found = probe(place, name);
    check->opens.push_back({place, name, found});
    if (found) return true;
  }
  return false;
}

}  // namespace

SiteCheck WalkAllowList(const std::string& hostName, const EntryProbe& probe) {
  SiteCheck check;
  // The skipped levels are the first ones of the walk.
  for (const npzhost::cli::SkippedLevel& skipped : npzhost::cli::SkippedLevels(hostName)) {
    check.skippedLevels.push_back(hostName.substr(skipped.start));
  }

  size_t wildcardTests = 0;
  size_t start = 0;
  for (;;) {
    const std::string level = hostName.substr(start);
    check.levels.push_back(level);
    const bool hasOwnEntry = !level.empty() && check.levels.size() > check.skippedLevels.size();
    if (hasOwnEntry && TestEntry(level, probe, &check)) {
      check.allowed = true;
      return check;
    }
    if (level != "*") ++wildcardTests;
    const size_t dot = hostName.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  for (; wildcardTests > 0; --wildcardTests) {
    if (TestEntry("*", probe, &check)) {
      check.allowed = true;
      break;
    }
  }
  return check;
}

}  // namespace npz::sites
