// The operation mode: find the plug-in for application/zomtri (or take the
// file named), open a page with it, run the operations and print what page
// script saw.
#pragma once

#include <iosfwd>

#include "tools/npzhost/operations/command_line.h"

namespace npzhost::cli {

extern const char kPluginMimeType[];

// An exit code of exit_codes.h; results go to `out`, the one-line error to `err`.
int RunOperations(const PageOptions& options, std::ostream& out, std::ostream& err);

}  // namespace npzhost::cli
