// The system's own words for a failure code, for messages people read.
#pragma once

#include <windows.h>

#include <string>

namespace npzhost::cli {

// The message of a Win32 error or an HRESULT on one line, in English so that
// it can be looked up: "Access denied". A code without a message says so.
std::string SystemMessage(DWORD code);

// "error 5: Access denied", for what a registry call answered.
std::string Win32ErrorText(LONG code);

}  // namespace npzhost::cli
