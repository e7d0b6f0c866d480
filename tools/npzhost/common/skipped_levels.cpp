#include "tools/npzhost/common/skipped_levels.h"

#include "module/site/allow_list_roots.h"

namespace npzhost::cli {

namespace {

constexpr size_t kShownBytes = 64;  // of a level too long to print whole

}  // namespace

std::vector<SkippedLevel> SkippedLevels(const std::string& hostname) {
  // Whether the name holds a NUL or a backslash at or after each place, from the end.
  const size_t lastNul = hostname.find_last_of('\0');
  const size_t lastBackslash = hostname.find_last_of('\\');
  std::vector<SkippedLevel> levels;
  // Both kinds are levels at the start of the walk: it ends at the first level of neither.
  for (size_t start = 0; start < hostname.size();) {
    const bool nul = lastNul != std::string::npos && lastNul >= start;
    const bool backslash = lastBackslash != std::string::npos && lastBackslash >= start;
    const bool tooLong = hostname.size() - start > npz::kLongestLevelWithEntry;
    if (!nul && !backslash && !tooLong) break;
    levels.push_back({start,
                      nul && backslash ? "a NUL and a backslash"
                      : nul            ? "a NUL"
                      : backslash      ? "a backslash"
                                       : nullptr,
                      tooLong});
    const size_t dot = hostname.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return levels;
}

std::string SkipReason(const std::string& hostname, const SkippedLevel& level) {
  std::string reason;
  if (level.holds) {
    reason = std::string("holds ") + level.holds + ", which no registry key name can carry";
  }
  if (level.tooLong) {
    const size_t keyPath = sizeof(npz::kAllowListRootWow64) - 1 + hostname.size() - level.start;
    if (!reason.empty()) reason += ", and ";
    reason += "would have a key path of " + std::to_string(keyPath) + " bytes, more than the " +
              std::to_string(npz::kLongestKeyPath) +
              " the registry can count (no key is that long)";
  }
  return reason;
}

std::string ShownLevel(const std::string& hostname, const SkippedLevel& level) {
  return hostname.substr(level.start, level.tooLong ? kShownBytes : std::string::npos);
}

std::string ShownPart(const std::string& hostname, const SkippedLevel& level) {
  if (!level.tooLong) return "";
  return " (the first " + std::to_string(kShownBytes) + " of its " +
         std::to_string(hostname.size() - level.start) + " bytes)";
}

}  // namespace npzhost::cli
