// Whole files, through the system's own calls so that a failure carries the
// system's reason: the files `sites export` writes and `sites import` reads,
// and the profile and preference files doctor reads.
#pragma once

#include <windows.h>

#include <string>

namespace npzhost::cli {

// ERROR_SUCCESS, or the Win32 error of the open or a read. The file may be
// open elsewhere, for writing too (a running browser's prefs.js).
LONG ReadWholeFile(const std::wstring& path, std::string* bytes);
// Creates or replaces the file; ERROR_SUCCESS, or the Win32 error.
LONG WriteWholeFile(const std::wstring& path, const std::string& bytes);

}  // namespace npzhost::cli
