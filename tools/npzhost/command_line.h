// npzhost's command line, as UTF-8 words after the program name.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/operation.h"

namespace npzhost::cli {

enum class CommandKind { Page, Sites, Help };

struct PageOptions {
  std::string pluginPath;   // --plugin: load this file, no discovery
  std::string pluginsDir;   // --plugins-dir: the one folder to search
  std::string hostname;     // --hostname
  bool json = false;
  bool trace = false;
  std::vector<Operation> operations;
};

struct Command {
  CommandKind kind = CommandKind::Help;
  PageOptions page;
  std::vector<std::string> sitesArgs;  // the words after "sites"
};

// False with a one-line complaint for an unknown option or operation, a
// missing value, no operation, or no --hostname.
bool ParseCommandLine(const std::vector<std::string>& words, Command* command, std::string* error);

extern const char kUsage[];

}  // namespace npzhost::cli
