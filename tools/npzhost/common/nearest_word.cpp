#include "tools/npzhost/common/nearest_word.h"

#include <algorithm>

#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

namespace {

// Edits between a and b, a swap of neighbours counting as one.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> NearestWord(const std::string& word,
                                       const std::vector<std::string>& candidates) {
  // Words far longer than any command are no slip; the table stays small.
  if (word.empty() || word.size() > 64) return std::nullopt;
  const std::string typed = AsciiLower(word);
  const size_t most = typed.size() <= 5 ? 1 : 2;
  std::optional<std::string> best;
  size_t bestDistance = most + 1;
  bool tie = false;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(typed, AsciiLower(candidate));
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance && best) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

}  // namespace npzhost::cli
