// The word a mistyped one was most likely meant to be, for "did you mean"
// hints on the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace npzhost::cli {

// The candidate closest to `word`, letter case aside, counting a missing,
// extra or changed letter or two letters swapped as one edit; none when the
// closest needs more edits than a slip of the keyboard makes (one for words
// of up to five letters, two for longer ones) or two candidates tie.
std::optional<std::string> NearestWord(const std::string& word,
                                       const std::vector<std::string>& candidates);

}  // namespace npzhost::cli
