// `npzhost doctor [--json]` on the one command line.
#pragma once

#include "tools/npzhost/common/command.h"

namespace CLI {
class App;
}

namespace npzhost::doctor {

void AddDoctorCommand(CLI::App& app, CommandWork* chosen);

}  // namespace npzhost::doctor
