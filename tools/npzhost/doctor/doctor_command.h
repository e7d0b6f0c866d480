// `npzhost doctor`: runs every check and prints one line per check.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/npzhost/doctor/doctor_checks.h"

namespace npzhost::doctor {

// "ok: Pale Moon, profile default: preferences: ...": the line a check prints.
std::string CheckLineText(const CheckLine& line);

// kExitOk, or kExitFailed when a check found a problem (warnings pass).
int RunDoctor(bool json, std::ostream& out);

}  // namespace npzhost::doctor
