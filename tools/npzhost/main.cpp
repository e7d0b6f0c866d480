// npzhost: a headless NPAPI host for the plug-in, for people who integrate
// and deploy it without a browser that loads NPAPI plug-ins.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "tools/npzhost/cli/npzhost_cli.h"
#include "tools/npzhost/common/command_line_words.h"
#include "tools/npzhost/common/text_encoding.h"

namespace {

// The words of the command line in UTF-8, whatever the ANSI code page is.
std::vector<std::string> CommandLineWordsInUtf8() {
  std::vector<std::string> result;
  for (const std::wstring& word : npzhost::cli::CommandLineWords()) {
    result.push_back(npzhost::cli::Utf8(word));
  }
  return result;
}

}  // namespace

int main() {
  // UTF-8 bytes and bare line feeds, on a console and through a pipe alike.
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  npzhost::ExitWhenOutOfMemory();
  const int status = npzhost::RunNpzhost(CommandLineWordsInUtf8(), std::cout, std::cerr);
  std::cout.flush();
  return status;
}
