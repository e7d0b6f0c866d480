// How each of npzhost's commands joins the one command line: it adds its
// options (or its subcommand) to the CLI11 app and, when the words choose it,
// leaves its work here; the front door runs that work once parsing is over.
#pragma once

#include <functional>
#include <iosfwd>

namespace npzhost {

// Returns an exit code of common/exit_codes.h.
using CommandWork = std::function<int(std::ostream& out, std::ostream& err)>;

}  // namespace npzhost
