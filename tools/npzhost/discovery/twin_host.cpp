#include "tools/npzhost/discovery/twin_host.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "host/plugin_library.h"
#include "tools/npzhost/common/command_line_words.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/tied_child.h"

namespace npzhost::cli {

std::wstring TwinFor(PeArch arch) {
  if (HostArch() != PeArch::kX86 || arch != PeArch::kX64) return std::wstring();
  return ExecutableDirectory() + L"npzhost64.exe";
}

std::wstring PluginProcessProgram(PeArch arch) {
  if (arch == HostArch()) return std::wstring();
  const std::wstring program = ExecutableDirectory() + Wide(NpzhostFor(arch));
  return CheckPeFile(program, arch).arch == arch ? program : std::wstring();
}

std::optional<int> RunInTwin(PeArch arch) {
  const std::wstring twin = TwinFor(arch);
  if (twin.empty() || GetFileAttributesW(twin.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::nullopt;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The words this run parsed, not its command line as given: the twin then
  // runs what this npzhost read, however the first word was spelt. It reads
  // no input; its output and errors are this run's.
  ChildStandardHandles handles;
  handles.output = GetStdHandle(STD_OUTPUT_HANDLE);
  handles.error = GetStdHandle(STD_ERROR_HANDLE);
  return RunTiedChild(twin, QuotedCommandLine(twin, CommandLineWords()), handles);
}

}  // namespace npzhost::cli
