// `npzhost doctor`: runs every check and prints one line per check.
#pragma once

#include <iosfwd>

namespace npzhost::doctor {

// kExitOk, or kExitFailed when a check found a problem (warnings pass).
int RunDoctor(bool json, std::ostream& out);

}  // namespace npzhost::doctor
