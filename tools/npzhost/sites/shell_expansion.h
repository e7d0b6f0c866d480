// An unquoted * on a Unix shell's command line becomes the names of the files
// in the current folder before npzhost runs: `sites add *` would allow those
// names as sites instead of every site.
#pragma once

#include <string>
#include <vector>

namespace npz::sites {

// True when the names look like such an expansion: two or more of them, each
// the name of a file or folder in the current folder (none a path).
bool LooksLikeShellExpansion(const std::vector<std::string>& names);

}  // namespace npz::sites
