// npzhost: a headless NPAPI host for the plug-in, for people who integrate
// and deploy it without a browser that loads NPAPI plug-ins.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "tools/npzhost/command_line.h"
#include "tools/npzhost/exit_codes.h"
#include "tools/npzhost/page_command.h"
#include "tools/npzhost/text_encoding.h"
#include "tools/sites/sites_command.h"

namespace {

// The words of the command line in UTF-8, whatever the ANSI code page is.
std::vector<std::string> CommandLineWords() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int i = 1; words && i < count; ++i) result.push_back(npzhost::cli::Utf8(words[i]));
  LocalFree(words);
  return result;
}

}  // namespace

int main() {
  using namespace npzhost::cli;
  // UTF-8 bytes and bare line feeds, on a console and through a pipe alike.
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  Command command;
  std::string error;
  if (!ParseCommandLine(CommandLineWords(), &command, &error)) {
    std::cerr << "npzhost: " << error << " (npzhost --help for usage)\n";
    return kExitUsage;
  }
  switch (command.kind) {
    case CommandKind::Help:
      std::cout << kUsage;
      return kExitOk;
    case CommandKind::Sites:
      return npz::sites::RunSitesCommand(command.sitesArgs, std::cout, std::cerr);
    case CommandKind::Page:
      break;
  }
  // As a browser's user-interface thread, whose apartment the plug-in joins.
  CoInitialize(nullptr);
  int status = RunPageCommand(command.page, std::cout, std::cerr);
  CoUninitialize();
  return status;
}
