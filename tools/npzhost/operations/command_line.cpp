#include "tools/npzhost/operations/command_line.h"

#include <windows.h>

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/operations/operations_command.h"

namespace npzhost::cli {

const char kOperationsHelp[] =
    "Operations (run in order, one line each, as page script would):\n"
    "  ciraw, ciraw2, getHardVersion   call the method\n"
    "  timestamp                       read the property\n"
    "  timestamp=TEXT                  write the property\n"
    "  call                            call the object itself as a function\n"
    "Exit status: 0 every operation ran (refusals included), 1 a command failed,\n"
    "2 bad command line, 3 no plug-in for the type, 4 not a loadable plug-in file,\n"
    "5 the plug-in refused.\n";

namespace {

const char kOperations[] = "ciraw, ciraw2, getHardVersion, timestamp, timestamp=TEXT or call";

struct OperationWords {
  PageOptions options;
  std::vector<std::string> words;
  CLI::Option* hostname = nullptr;
};

}  // namespace

bool CheckOperationWords(const std::vector<std::string>& words, bool hostnameGiven,
                         PageOptions* options, std::string* error) {
  if (!options->pluginPath.empty() && !options->pluginsDir.empty()) {
    *error = "give either --plugin or --plugins-dir, not both";
    return false;
  }
  if (!hostnameGiven) {
    *error = "missing --hostname NAME (the host name of the page)";
    return false;
  }
  for (const std::string& word : words) {
    Operation operation;
    if (!ParseOperation(word, &operation)) {
      *error = "unknown operation '" + word + "'; operations are " + kOperations;
      return false;
    }
    options->operations.push_back(operation);
  }
  if (options->operations.empty()) {
    *error = std::string("no operation given; operations are ") + kOperations;
    return false;
  }
  return true;
}

namespace {

// The options and words of the mode, and after parsing the work they choose
// (the run, or the usage complaint).
void RegisterOperationMode(CLI::App& app, const std::shared_ptr<OperationWords>& state) {
  PageOptions& options = state->options;
  app.add_option("--plugin", options.pluginPath,
                 "load this plug-in file instead of searching for the type");
  app.add_option("--plugins-dir", options.pluginsDir,
                 "search np*.dll in DIR only (default: plugins\\ beside npzhost.exe, then its "
                 "folder), then Software\\MozillaPlugins in HKCU and HKLM");
  state->hostname = app.add_option("--hostname", options.hostname,
                                   "the host name of the page (window.location.hostname)");
  app.add_flag("--json", options.json, "one JSON object per line");
  app.add_flag("--trace", options.trace,
               "show the plug-in found, and for each operation the allow-list walk and the "
               "host calls the plug-in made");
  app.add_option("OPERATION", state->words, "what page script does, in order (see below)");
}

}  // namespace

void AddOperationMode(CLI::App& app, CommandWork* chosen) {
  auto state = std::make_shared<OperationWords>();
  RegisterOperationMode(app, state);
  app.callback([&app, state, chosen] {
    if (!app.get_subcommands().empty()) return;
    std::string error;
    if (!CheckOperationWords(state->words, state->hostname->count() > 0, &state->options,
                             &error)) {
      *chosen = [error](std::ostream&, std::ostream& err) {
        err << "npzhost: " << error << " (npzhost --help for usage)\n";
        return kExitUsage;
      };
      return;
    }
    *chosen = [state](std::ostream& out, std::ostream& err) {
      // As a browser's user-interface thread, whose apartment the plug-in joins.
      CoInitialize(nullptr);
      const int status = RunOperations(state->options, out, err);
      CoUninitialize();
      return status;
    };
  });
}

bool ParseOperationMode(const std::vector<std::string>& words, PageOptions* options,
                        std::string* error) {
  CLI::App app;
  auto state = std::make_shared<OperationWords>();
  RegisterOperationMode(app, state);
  try {
    app.parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  if (!CheckOperationWords(state->words, state->hostname->count() > 0, &state->options, error)) {
    return false;
  }
  *options = state->options;
  return true;
}

}  // namespace npzhost::cli
