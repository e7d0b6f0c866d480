// The levels of a host name that can have no allow-list entry. A NUL would
// cut a key path short and a backslash would reach a subkey, so the plug-in
// opens nothing for a level holding either: every level that starts before
// the last such byte. The trace and `sites check` name them alike.
#pragma once

#include <string>
#include <vector>

namespace npzhost::cli {

struct SkippedLevel {
  size_t start;       // where the level starts; it runs to the end of the name
  const char* holds;  // "a NUL", "a backslash", "a NUL and a backslash"
};

// In walk order: the name itself first, then each level after a dot. Offsets,
// not copies: a name of many levels would take the square of its length.
std::vector<SkippedLevel> SkippedLevels(const std::string& hostname);

}  // namespace npzhost::cli
