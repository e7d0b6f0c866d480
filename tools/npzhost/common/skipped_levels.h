// The levels of a host name that can have no allow-list entry. A NUL would
// cut a key path short and a backslash would reach a subkey, so the plug-in
// opens nothing for a level holding either: every level that starts before
// the last such byte. The trace and `sites check` name them alike.
#pragma once

#include <string>
#include <vector>

namespace npzhost::cli {

struct SkippedLevel {
  std::string level;  // the bytes from the level's start to the end of the name
  std::string holds;  // "a NUL", "a backslash", "a NUL and a backslash"
};

// In walk order: the name itself first, then each level after a dot.
std::vector<SkippedLevel> SkippedLevels(const std::string& hostname);

}  // namespace npzhost::cli
