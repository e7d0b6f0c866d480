// The operation mode's part of npzhost's command line: the top-level options
// and the operations named after them.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/common/command.h"
#include "tools/npzhost/operations/operation.h"

namespace CLI {
class App;
}

namespace npzhost::cli {

struct PageOptions {
  std::string pluginPath;   // --plugin: load this file, no discovery
  std::string pluginsDir;   // --plugins-dir: the one folder to search
  std::string hostname;     // --hostname, or the bytes of --hostname-file
  std::string hostnameFile; // --hostname-file
  bool json = false;
  bool trace = false;
  bool failOnRefusal = false;
  std::vector<Operation> operations;
};

// Adds the options and the OPERATION words to the top-level app. When the
// words name no subcommand, `*chosen` becomes the operation run, or a usage
// complaint: no host name or two, a --hostname that is a URL or has a path
// or a port, no or an unknown operation, both --plugin and --plugins-dir, a
// --plugins-dir that is no folder, an unreadable --hostname-file.
void AddOperationMode(CLI::App& app, CommandWork* chosen);

// The checks CLI11 cannot express; false with a one-line complaint. Reads
// --hostname-file into options->hostname. `commands` are the commands beside
// the mode, which a mistyped first word may have meant.
bool CheckOperationWords(const std::vector<std::string>& words, bool hostnameGiven,
                         PageOptions* options, std::string* error,
                         const std::vector<std::string>& commands = {});

// The mode on its own, as AddOperationMode reads it: the options, or the
// complaint (CLI11's for a bad option, ours for the checks above).
bool ParseOperationMode(const std::vector<std::string>& words, PageOptions* options,
                        std::string* error);

// The footer of npzhost --help: the operations, the exit status, and where
// allow-list entries must be written.
std::string OperationsHelp();

}  // namespace npzhost::cli
