// `npzhost page` exits with the codes every npzhost command shares
// (common/exit_codes.h: 0 ran, 1 the page file could not be read, 2 bad
// command line, 3 no plug-in for the type, 4 not a loadable plug-in, 5 the
// plug-in refused NP_Initialize or an instance), and with these of its own.
#pragma once

#include "tools/npzhost/common/exit_codes.h"

namespace npzhost::page {

constexpr int kExitPageError = 6;    // an uncaught error, a syntax error, a script file missing
constexpr int kExitPageTimeout = 7;  // the page was still running at --timeout
constexpr int kExitLeftBehind = 8;   // at unload the plug-in had left something behind

}  // namespace npzhost::page
