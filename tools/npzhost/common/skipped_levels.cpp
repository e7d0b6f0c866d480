#include "tools/npzhost/common/skipped_levels.h"

namespace npzhost::cli {

std::vector<SkippedLevel> SkippedLevels(const std::string& hostname) {
  const size_t last = hostname.find_last_of(std::string("\0\\", 2));
  std::vector<SkippedLevel> levels;
  if (last == std::string::npos) return levels;
  // Whether the name holds a NUL or a backslash at or after each place, from the end.
  const size_t lastNul = hostname.find_last_of('\0');
  const size_t lastBackslash = hostname.find_last_of('\\');
  for (size_t start = 0; start <= last;) {
    const bool nul = lastNul != std::string::npos && lastNul >= start;
    const bool backslash = lastBackslash != std::string::npos && lastBackslash >= start;
    levels.push_back({start, nul && backslash ? "a NUL and a backslash"
                             : nul           ? "a NUL"
                                             : "a backslash"});
    const size_t dot = hostname.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return levels;
}

}  // namespace npzhost::cli
