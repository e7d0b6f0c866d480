#include "host/plugin_process/process_launch.h"

#include <atomic>
#include <vector>

#include "host/plugin_process/plugin_messages.h"

namespace npzhost::plugin_process {

namespace {

constexpr DWORD kPipeBuffer = 64 * 1024;

std::string LastErrorText(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

std::wstring UniquePipeName() {
  static std::atomic<unsigned> made{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return L"\\\\.\\pipe\\npzhost-plugin-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(static_cast<unsigned long long>(now.QuadPart)) + L"-" +
         std::to_wstring(++made);
}

// Both ends of one pipe: this side's overlapped, the child's inheritable.
bool MakePipe(HANDLE* ours, HANDLE* theirs, std::string* error) {
  const std::wstring name = UniquePipeName();
  *ours = CreateNamedPipeW(name.c_str(),
                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                               PIPE_REJECT_REMOTE_CLIENTS,
                           1, kPipeBuffer, kPipeBuffer, 0, nullptr);
  if (*ours == INVALID_HANDLE_VALUE) {
    *ours = nullptr;
    *error = LastErrorText("CreateNamedPipe");
    return false;
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  *theirs = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                        0, nullptr);
  if (*theirs == INVALID_HANDLE_VALUE) {
    *theirs = nullptr;
    *error = LastErrorText("opening the pipe");
    CloseHandle(*ours);
    *ours = nullptr;
    return false;
  }
  OVERLAPPED connect{};
  connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const BOOL connected = ConnectNamedPipe(*ours, &connect);
  const DWORD why = GetLastError();
  if (!connected && why == ERROR_IO_PENDING) {
    DWORD unused = 0;
    GetOverlappedResult(*ours, &connect, &unused, TRUE);
  }
  CloseHandle(connect.hEvent);
  return true;
}

bool MakeJob(HANDLE* job, std::string* error) {
  *job = CreateJobObjectW(nullptr, nullptr);
  if (!*job) {
    *error = LastErrorText("CreateJobObject");
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(*job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    *error = LastErrorText("SetInformationJobObject");
    return false;
  }
  return true;
}

// The rings' handles duplicated into the child, their values written to the
// pipe for it to read first.
bool GiveRings(LaunchedProcess* launched, HANDLE child, std::string* error) {
  if (!MakeRings(&launched->rings)) {
    *error = LastErrorText("making the shared rings");
    return false;
  }
  const RingHandles& ours = launched->rings;
  const HANDLE handles[kRingHandleCount] = {ours.section, ours.data[0], ours.data[1],
                                            ours.room[0], ours.room[1]};
  uint64_t values[kRingHandleCount] = {};
  for (int i = 0; i < kRingHandleCount; ++i) {
    HANDLE theirs = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handles[i], child, &theirs, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      *error = LastErrorText("DuplicateHandle");
      return false;
    }
    values[i] = reinterpret_cast<uintptr_t>(theirs);
  }
  OVERLAPPED write{};
  write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD written = 0;
  const BOOL now = WriteFile(launched->pipe, values, sizeof values, nullptr, &write);
  const bool done = (now || GetLastError() == ERROR_IO_PENDING) &&
                    GetOverlappedResult(launched->pipe, &write, &written, TRUE) &&
                    written == sizeof values;
  CloseHandle(write.hEvent);
  if (!done) *error = LastErrorText("writing to the pipe");
  return done;
}

}  // namespace

bool LaunchPluginSide(const std::wstring& program, LaunchedProcess* launched,
                      std::string* error) {
  HANDLE theirs = nullptr;
  if (!MakePipe(&launched->pipe, &theirs, error) || !MakeJob(&launched->job, error)) {
    if (theirs) CloseHandle(theirs);
    CloseLaunched(launched);
    return false;
  }
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBytes(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  bool ready = InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
               UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &theirs,
                                         sizeof theirs, nullptr, nullptr);
  if (!ready) *error = LastErrorText("the handle list");
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  // Null standard handles: without them the child gets this process's, and
  // what it writes there would land in the page's output and reports.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  std::wstring commandLine = L"\"" + program + L"\" " +
                             std::wstring(kPluginSideRole, kPluginSideRole + sizeof kPluginSideRole - 1) +
                             L" " + std::to_wstring(reinterpret_cast<uintptr_t>(theirs));
  PROCESS_INFORMATION process{};
  if (ready && !CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup.StartupInfo, &process)) {
    *error = LastErrorText("starting the plug-in process");
    ready = false;
  }
  DeleteProcThreadAttributeList(list);
  CloseHandle(theirs);
  if (!ready) {
    CloseLaunched(launched);
    return false;
  }
  if (!AssignProcessToJobObject(launched->job, process.hProcess)) {
    *error = LastErrorText("AssignProcessToJobObject");
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseLaunched(launched);
    return false;
  }
  if (!GiveRings(launched, process.hProcess, error)) {
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseLaunched(launched);
    return false;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  launched->process = process.hProcess;
  launched->processId = process.dwProcessId;
  return true;
}

bool ReceiveRings(HANDLE pipe, RingHandles* handles) {
  uint64_t values[kRingHandleCount] = {};
  auto* bytes = reinterpret_cast<char*>(values);
  for (size_t got = 0; got < sizeof values;) {
    DWORD read = 0;
    if (!ReadFile(pipe, bytes + got, static_cast<DWORD>(sizeof values - got), &read, nullptr) ||
        read == 0) {
      return false;
    }
    got += read;
  }
  auto handle = [](uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); };
  handles->section = handle(values[0]);
  handles->data[0] = handle(values[1]);
  handles->data[1] = handle(values[2]);
  handles->room[0] = handle(values[3]);
  handles->room[1] = handle(values[4]);
  return true;
}

void CloseLaunched(LaunchedProcess* launched) {
  CloseRings(&launched->rings);
  for (HANDLE* handle : {&launched->pipe, &launched->process, &launched->job}) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
  }
}

}  // namespace npzhost::plugin_process
