// `npzhost page FILE.html` on npzhost's command line.
#pragma once

#include "tools/npzhost/common/command.h"

namespace CLI {
class App;
}

namespace npzhost::page {

// Adds the `page` subcommand; when chosen, `*chosen` runs the page.
void AddPageCommand(CLI::App& app, CommandWork* chosen);

}  // namespace npzhost::page
