#include "tools/npzhost/discovery/twin_host.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "host/plugin_library.h"

namespace npzhost::cli {

namespace {

// The command line after the program's own name, as the system gave it, so
// that the twin gets the same words with the same quoting.
std::wstring ArgumentsOfThisRun() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  for (; *line; ++line) {
    if (*line == L'"') quoted = !quoted;
    else if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  return line;
}

}  // namespace

std::wstring TwinFor(PeArch arch) {
  if (HostArch() != PeArch::kX86 || arch != PeArch::kX64) return std::wstring();
  return ExecutableDirectory() + L"npzhost64.exe";
}

std::optional<int> RunInTwin(PeArch arch) {
  const std::wstring twin = TwinFor(arch);
  if (twin.empty() || GetFileAttributesW(twin.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::nullopt;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::wstring commandLine = L"\"" + twin + L"\"" + ArgumentsOfThisRun();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(twin.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace npzhost::cli
