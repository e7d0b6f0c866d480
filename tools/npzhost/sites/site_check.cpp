#include "tools/npzhost/sites/site_check.h"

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
  // A NUL would cut the key path short and a backslash would reach a subkey.
  const size_t lastUnclean = hostName.find_last_of(std::string("\0\\", 2));
  const size_t firstClean = lastUnclean == std::string::npos ? 0 : lastUnclean + 1;

  size_t wildcardTests = 0;
  size_t start = 0;
  for (;;) {
    const std::string level = hostName.substr(start);
    check.levels.push_back(level);
    if (start < firstClean && !level.empty()) check.skippedLevels.push_back(level);
    const bool hasOwnEntry = !level.empty() && start >= firstClean;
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
