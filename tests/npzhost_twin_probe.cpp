// What npzhost.exe hands its 64-bit twin, seen from outside, for
// tests/npzhost_twin_test.sh. Two checks, each printing one line per fault
// and exiting 1 when there was one:
//
//   npzhost_twin_probe words NPZHOST DLL64
//     Starts NPZHOST with raw command lines of its own making, crafted first
//     words among them, whose operations NPZHOST hands to its twin (DLL64 is
//     a 64-bit plug-in). The twin must run exactly the words NPZHOST parsed,
//     as CommandLineToArgvW reads the raw line: its --json lines show each
//     --hostname and each timestamp= word it got.
//
//   npzhost_twin_probe end-parent NPZHOST ARGUMENTS
//     Starts NPZHOST with ARGUMENTS (a run its twin takes over and does not
//     finish), holding an inheritable handle of the probe's, waits for the
//     twin, checks that the twin did not inherit that handle, ends NPZHOST
//     with TerminateProcess, and checks that the twin ends with it.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int g_faults = 0;

void Fault(const std::string& text) {
  std::printf("FAIL: %s\n", text.c_str());
  ++g_faults;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                      nullptr, nullptr);
  return bytes;
}

std::vector<std::wstring> Parsed(const std::wstring& line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> result(words, words + (words ? count : 0));
  LocalFree(words);
  return result;
}

// Bounded far beyond what a run, a start or an end takes, so that a twin
// that never ends fails the check instead of hanging the suite.
const DWORD kRunBoundMs = 120000;
const DWORD kStartOrEndBoundMs = 60000;

// Runs `program` with the raw command line `line`; its standard output, and
// whether it exited 0.
bool RunCapturing(const std::wstring& program, std::wstring line, std::string* output) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  const bool started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    Fault("cannot start " + Utf8(program));
    return false;
  }
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read) {
    output->append(buffer, read);
  }
  CloseHandle(readEnd);
  DWORD status = 1;
  if (WaitForSingleObject(process.hProcess, kRunBoundMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  }
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status == 0;
}

// What the twin must report for the words npzhost.exe parsed: the argument of
// each timestamp= word, in order, with the page's hostname (the last
// --hostname; one page answers every operation).
std::vector<std::string> ExpectedReports(const std::vector<std::wstring>& words) {
  std::string hostname;
  std::vector<std::string> arguments;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string word = Utf8(words[i]);
    if (word == "--hostname" && i + 1 < words.size()) hostname = Utf8(words[++i]);
    if (word.rfind("timestamp=", 0) == 0) arguments.push_back(word.substr(10));
  }
  std::vector<std::string> reports;
  for (const std::string& argument : arguments) reports.push_back(hostname + " | " + argument);
  return reports;
}

std::vector<std::string> ReportsIn(const std::string& output) {
  std::vector<std::string> reports;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    const nlohmann::json report = nlohmann::json::parse(line, nullptr, false);
    if (report.is_discarded() || !report.contains("argument") || !report.contains("hostname")) {
      reports.push_back("not a report: " + line);
      continue;
    }
    reports.push_back(report["hostname"].get<std::string>() + " | " +
                      report["argument"].get<std::string>());
  }
  return reports;
}

std::string Joined(const std::vector<std::string>& reports) {
  std::string joined;
  for (const std::string& report : reports) joined += "\n    [" + report + "]";
  return joined;
}

int CheckWords(const std::wstring& program, const std::wstring& dll) {
  const std::wstring plugin = L" --plugin \"" + dll + L"\" --json";
  // Each line's first word is the program name only as CommandLineToArgvW
  // reads it: up to the next quote when it starts with one, else up to the
  // first space or tab, quotes and all.
  const std::vector<std::wstring> lines = {
      L"npzhost.exe --hostname a.test" + plugin + L" timestamp=plain",
      L"npzhost.exe\" --hostname first.test" + plugin +
          L" \"timestamp=a b\" timestamp=c\"d e\" timestamp=f",
      L"x\"y --json \"timestamp=1 2\" --plugin \"" + dll + L"\" --hostname b.test timestamp=3",
      L"\"npzhost.exe\"--hostname c.test" + plugin + L" timestamp=q\\\"",
      L"npzhost.exe\t--hostname \"\"" + plugin +
          L" \"timestamp=a\\\"b\" timestamp=\\\\\\\"x \"timestamp=dir\\\\\"" +
          L" \"timestamp=tab\there\" \"timestamp=\" \"timestamp=caf\u00e9 \u6f22\u5b57\"" +
          L" \"timestamp=end\\\\\\\\\"",
  };
  for (const std::wstring& line : lines) {
    std::string output;
    const bool succeeded = RunCapturing(program, line, &output);
    const std::vector<std::string> expected = ExpectedReports(Parsed(line));
    const std::vector<std::string> reported = ReportsIn(output);
    if (!succeeded || expected != reported) {
      Fault("the command line " + Utf8(line) + (succeeded ? "" : " failed") +
            ": the words npzhost.exe parsed" + Joined(expected) + "\n  the twin reported" +
            Joined(reported));
    }
  }
  return g_faults ? 1 : 0;
}

// The npzhost64.exe that `parent` started, once it is in a job (and so tied
// to its parent, if ever); null if there is none within the bound.
HANDLE FindTwin(DWORD parent, HANDLE parentProcess) {
  const DWORD access = SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION |
                       PROCESS_DUP_HANDLE;
  HANDLE twin = nullptr;
  for (DWORD waited = 0; waited < kStartOrEndBoundMs; waited += 50) {
    if (!twin) {
      HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
      PROCESSENTRY32W entry = {};
      entry.dwSize = sizeof entry;
      for (BOOL more = Process32FirstW(snapshot, &entry); more && !twin;
           more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent &&
            lstrcmpiW(entry.szExeFile, L"npzhost64.exe") == 0) {
          twin = OpenProcess(access, FALSE, entry.th32ProcessID);
        }
      }
      CloseHandle(snapshot);
    }
    BOOL inJob = FALSE;
    if (twin && IsProcessInJob(twin, nullptr, &inJob) && inJob) return twin;
    // The parent gone early, or a twin never put in a job: seen at the end.
    if (WaitForSingleObject(parentProcess, 50) == WAIT_OBJECT_0) break;
  }
  return twin;
}

int CheckEndWithParent(const std::wstring& program, const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE marker = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION parent = {};
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &parent)) {
    Fault("cannot start " + Utf8(program));
    return 1;
  }
  HANDLE twin = FindTwin(parent.dwProcessId, parent.hProcess);
  if (!twin) {
    Fault("npzhost.exe started no npzhost64.exe");
  } else {
    // An inherited handle keeps its value in the child. Windows 10 and
    // Wine can tell whether two handles name one object.
    using CompareHandles = BOOL(WINAPI*)(HANDLE, HANDLE);
    const auto sameObject = reinterpret_cast<CompareHandles>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
    HANDLE own = nullptr;
    DuplicateHandle(GetCurrentProcess(), marker, GetCurrentProcess(), &own, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    if (!sameObject || !sameObject(own, marker)) {
      Fault("no CompareObjectHandles that tells two handles of one object");
    }
    CloseHandle(own);
    HANDLE copy = nullptr;
    if (sameObject && DuplicateHandle(twin, marker, GetCurrentProcess(), &copy, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS)) {
      if (sameObject(copy, marker)) {
        Fault("npzhost64.exe inherited a handle npzhost.exe was given but not the twin");
      }
      CloseHandle(copy);
    }
    BOOL inJob = FALSE;
    IsProcessInJob(twin, nullptr, &inJob);
    if (!inJob) Fault("npzhost64.exe runs in no job");
  }
  TerminateProcess(parent.hProcess, 1);
  WaitForSingleObject(parent.hProcess, kStartOrEndBoundMs);
  if (twin && WaitForSingleObject(twin, kStartOrEndBoundMs) != WAIT_OBJECT_0) {
    Fault("npzhost64.exe still runs after npzhost.exe was ended");
    TerminateProcess(twin, 1);
  }
  if (twin) CloseHandle(twin);
  CloseHandle(parent.hThread);
  CloseHandle(parent.hProcess);
  CloseHandle(marker);
  return g_faults ? 1 : 0;
}

}  // namespace

int main() {
  const std::vector<std::wstring> args = Parsed(GetCommandLineW());
  if (args.size() == 4 && args[1] == L"words") return CheckWords(args[2], args[3]);
  if (args.size() == 4 && args[1] == L"end-parent") return CheckEndWithParent(args[2], args[3]);
  std::fprintf(stderr,
               "usage: npzhost_twin_probe words NPZHOST DLL64\n"
               "       npzhost_twin_probe end-parent NPZHOST ARGUMENTS\n");
  return 2;
}
