// The files `sites export` writes and `sites import` reads, through the
// system's own calls so that a failure carries the system's reason.
#pragma once

#include <windows.h>

#include <string>

namespace npz::sites {

// ERROR_SUCCESS, or the Win32 error of the open or the read. `path` is UTF-8.
LONG ReadWholeFile(const std::string& path, std::string* bytes);
// Creates or replaces the file; ERROR_SUCCESS, or the Win32 error.
LONG WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace npz::sites
