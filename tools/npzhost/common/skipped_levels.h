// The levels of a host name that can have no allow-list entry. A NUL would
// cut a key path short and a backslash would reach a subkey, so the plug-in
// opens nothing for a level holding either: every level that starts before
// the last such byte. Nor for a level whose key path behind the longer root
// would be longer than the registry can count (kLongestKeyPath): the first
// levels of a long name. The trace and `sites check` name them alike.
#pragma once

#include <string>
#include <vector>

namespace npzhost::cli {

struct SkippedLevel {
  size_t start;       // where the level starts; it runs to the end of the name
  const char* holds;  // "a NUL", "a backslash", "a NUL and a backslash"; nullptr for neither
  bool tooLong;       // its key path would pass the registry's bound
};

// In walk order: the name itself first, then each level after a dot. Offsets,
// not copies: a name of many levels would take the square of its length.
std::vector<SkippedLevel> SkippedLevels(const std::string& hostname);

// Why the plug-in opens nothing for the level, after "it ...": "holds a NUL,
// which no registry key name can carry", "would have a key path of N bytes,
// more than the 32767 the registry can count (no key is that long)", or both.
std::string SkipReason(const std::string& hostname, const SkippedLevel& level);

// The level as a line of text shows it: whole, or only its first bytes when
// it is too long (a long name has many such levels, each of them long)...
std::string ShownLevel(const std::string& hostname, const SkippedLevel& level);
// ...and then what follows the quoted level: " (the first 64 of its 40017
// bytes)", or nothing for a level shown whole.
std::string ShownPart(const std::string& hostname, const SkippedLevel& level);

}  // namespace npzhost::cli
