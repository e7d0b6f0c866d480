/*
 * Looks each name up in the current folder and stops at the first that is missing there.
 */
#include "tools/npzhost/sites/shell_expansion.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"

namespace npz::sites {

bool LooksLikeShellExpansion(const std::vector<std::string>& names) {
  if (names.size() < 2) return false;
  for (const std::string& name : names) {
    // GetFileAttributesW would also find paths, so separators are ruled out first.
    if (name.empty() || name.find_first_of("/\\:*?") != std::string::npos) return false;
    if (GetFileAttributesW(npzhost::cli::Wide(name).c_str()) == INVALID_FILE_ATTRIBUTES) {
      return false;
    }
  }
  return true;
}

}  // namespace npz::sites
