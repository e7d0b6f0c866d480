// peak_memory.exe FILE PROGRAM [ARGUMENTS...]: runs PROGRAM with this
// program's standard handles, writes the largest commit and working set it
// was seen with to FILE (in kB, "commit working-set"), and exits with its
// exit status. The figures are the process's own peaks, read until it ends.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 125;
  std::wstring commandLine;
  for (int i = 2; i < argc; ++i) {
    commandLine += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 126;
  }
  SIZE_T commit = 0, workingSet = 0;
  do {
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
      if (counters.PeakPagefileUsage > commit) commit = counters.PeakPagefileUsage;
      if (counters.PeakWorkingSetSize > workingSet) workingSet = counters.PeakWorkingSetSize;
    }
  } while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  if (FILE* out = _wfopen(argv[1], L"w")) {
    std::fprintf(out, "%zu %zu\n", commit / 1024, workingSet / 1024);
    std::fclose(out);
  }
  return static_cast<int>(status);
}
