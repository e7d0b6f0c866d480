// `npzhost sites` on npzhost's command line.
#pragma once

#include "tools/npzhost/common/command.h"

namespace CLI {
class App;
}

namespace npz::sites {

// Adds the `sites` subcommand; when chosen, `*chosen` runs it.
void AddSitesCommand(CLI::App& app, npzhost::CommandWork* chosen);

}  // namespace npz::sites
