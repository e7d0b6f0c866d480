#include "tools/npzhost/common/skipped_levels.h"

namespace npzhost::cli {

std::vector<SkippedLevel> SkippedLevels(const std::string& hostname) {
  const size_t last = hostname.find_last_of(std::string("\0\\", 2));
  std::vector<SkippedLevel> levels;
  if (last == std::string::npos) return levels;
  for (size_t start = 0; start <= last;) {
    const std::string level = hostname.substr(start);
    const bool nul = level.find('\0') != std::string::npos;
    const bool backslash = level.find('\\') != std::string::npos;
    levels.push_back({level, nul && backslash ? "a NUL and a backslash"
                             : nul           ? "a NUL"
                                             : "a backslash"});
    const size_t dot = hostname.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return levels;
}

}  // namespace npzhost::cli
