// npzhost: a headless NPAPI host for the plug-in, for people who integrate
// and deploy it without a browser that loads NPAPI plug-ins.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "host/plugin_process/plugin_side.h"
#include "tools/npzhost/cli/npzhost_cli.h"
#include "tools/npzhost/common/text_encoding.h"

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
  // UTF-8 bytes and bare line feeds, on a console and through a pipe alike.
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  npzhost::ExitWhenOutOfMemory();
  const std::vector<std::string> words = CommandLineWords();
  // Started by a page run to host its plug-in: the pipe is all it reads.
  if (const auto status = npzhost::plugin_process::RunIfPluginSide(words)) return *status;
  const int status = npzhost::RunNpzhost(words, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
