#include "tools/npzhost/sites/sites_cli.h"

#include <CLI/CLI.hpp>

#include "tools/npzhost/sites/sites_command.h"

namespace npz::sites {

void AddSitesCommand(CLI::App& app, npzhost::CommandWork* chosen) {
  CLI::App* sites = app.add_subcommand(
      "sites", "list, add and remove the sites allowed to call the companion control");
  // The verbs and their options are parsed by the sites command itself.
  sites->prefix_command();
  sites->callback([sites, chosen] {
    const std::vector<std::string> words = sites->remaining();
    *chosen = [words](std::ostream& out, std::ostream& err) {
      return RunSitesCommand(words, out, err);
    };
  });
}

}  // namespace npz::sites
