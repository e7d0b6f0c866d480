#include "tools/npzhost/common/folder_check.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

std::string NotAFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "no such folder '" + path + "'";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "'" + path + "' is a file, not a folder";
  return std::string();
}

}  // namespace npzhost::cli
