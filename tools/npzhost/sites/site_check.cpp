/*
 * Replays the lookup of a host name and records each probe on the way. WalkAllowList tries the
 * whole name, then its parents, then "*", and stops at the first entry found. The existence test
 * itself is left to the probe passed in.
 */
#include "tools/npzhost/sites/site_check.h"

#include "tools/npzhost/common/skipped_levels.h"

namespace npz::sites {

namespace {

bool TestEntry(const std::string& name, size_t level, const EntryProbe& probe, SiteCheck* check) {
  for (const AllowListLocation& place : npzhost::cli::kPluginPlaces) {
    const bool found = probe(place, name);
    // Recorded before the return, which makes a hit the last element of opens.
    check->opens.push_back({place, level, found});
    if (found) return true;
  }
  return false;
}

}  // namespace

SiteCheck WalkAllowList(const std::string& hostName, const EntryProbe& probe) {
  SiteCheck check;
  check.host = hostName;
  // The skipped levels are the first ones of the walk.
  check.skippedLevels = npzhost::cli::SkippedLevels(hostName).size();

  size_t wildcardTests = 0;
  size_t start = 0;
  for (;;) {
    const size_t index = check.levels.size();
    check.levels.push_back(start);
    // After a final dot start equals the size: "a." has a second, empty level that is not probed
    // but still adds a wildcard test.
    const bool hasOwnEntry = start < hostName.size() && index >= check.skippedLevels;
    if (hasOwnEntry && TestEntry(hostName.substr(start), index, probe, &check)) {
      check.allowed = true;
      return check;
    }
    if (hostName.compare(start, std::string::npos, "*") != 0) ++wildcardTests;
    const size_t dot = hostName.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // "a.b" leaves two rounds of "*" here, one for "a.b" and one for "b".
  for (; wildcardTests > 0; --wildcardTests) {
    if (TestEntry("*", SiteCheck::kWildcard, probe, &check)) {
      check.allowed = true;
      break;
    }
  }
  return check;
}

}  // namespace npz::sites
