// Why a path given as a folder is none, in the words a usage error uses.
#pragma once

#include <string>

namespace npzhost::cli {

// Empty when `path` (UTF-8) names a folder; else "no such folder 'PATH'",
// or "'PATH' is a file, not a folder" when it names a file.
std::string NotAFolder(const std::string& path);

}  // namespace npzhost::cli
