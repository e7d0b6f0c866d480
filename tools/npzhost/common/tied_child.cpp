#include "tools/npzhost/common/tied_child.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace npzhost::cli {

namespace {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// Before Windows 8 a console handle is a pseudo-handle with its two low bits
// set, passed on by the console itself; a handle list may not name one.
bool IsConsolePseudoHandle(HANDLE handle) {
  return (reinterpret_cast<uintptr_t>(handle) & 3) == 3;
}

// What the child is given in place of one standard handle: an inheritable copy
// that the handle list names, so that this process's own handle keeps its
// inheritance, and stdout and stderr, often one handle, are two list entries
// that differ.
class ChildHandle {
 public:
  explicit ChildHandle(HANDLE handle) : given_(handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE || IsConsolePseudoHandle(handle)) return;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), copy_.out(), 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
      given_ = copy_.get();
    } else {
      given_ = nullptr;
    }
  }
  HANDLE Given() const { return given_; }
  // Whether the handle list names it.
  bool Listed() const { return copy_.get() != nullptr; }

 private:
  OwnedHandle copy_;
  HANDLE given_;
};

// What the child is created with: the only handles it inherits and, where
// Windows can (10 and later), the job it starts in, so that no moment passes
// with the child outside it.
class ChildAttributes {
 public:
  ChildAttributes(std::vector<HANDLE> handles, HANDLE job)
      : handles_(std::move(handles)), job_(job) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 2, 0, &size)) return;
    initialized_ = true;
    if (!handles_.empty() &&
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return;
    }
    startsInJob_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_,
                                             sizeof job_, nullptr, nullptr);
    list_ = list;
  }
  ~ChildAttributes() {
    if (initialized_) {
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
  }
  ChildAttributes(const ChildAttributes&) = delete;
  ChildAttributes& operator=(const ChildAttributes&) = delete;

  // Null when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }
  bool InheritsHandles() const { return !handles_.empty(); }
  // Else the child is put in the job once created, before it runs.
  bool StartsInJob() const { return startsInJob_; }

 private:
  std::vector<HANDLE> handles_;
  HANDLE job_;
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
  bool startsInJob_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job that ends every process in it when its handle, held only by this
// process, closes.
HANDLE KillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

std::optional<int> RunTiedChild(const std::wstring& program, std::wstring commandLine,
                                const ChildStandardHandles& handles) {
  OwnedHandle job(KillOnCloseJob());
  if (!job.get()) return std::nullopt;
  const ChildHandle input(handles.input), output(handles.output), error(handles.error);
  std::vector<HANDLE> inherited;
  for (const ChildHandle* handle : {&input, &output, &error}) {
    if (handle->Listed()) inherited.push_back(handle->Given());
  }
  const ChildAttributes attributes(inherited, job.get());
  if (!attributes.Get()) return std::nullopt;

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Given();
  startup.StartupInfo.hStdOutput = output.Given();
  startup.StartupInfo.hStdError = error.Given();
  startup.lpAttributeList = attributes.Get();
  // Suspended until it is in the job, where it could not start in it, so that
  // it starts nothing outside it.
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr,
                      attributes.InheritsHandles(), CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &process)) {
    return std::nullopt;
  }
  OwnedHandle child(process.hProcess);
  OwnedHandle thread(process.hThread);
  if (!attributes.StartsInJob() && !AssignProcessToJobObject(job.get(), child.get())) {
    TerminateProcess(child.get(), 1);
    return std::nullopt;
  }
  ResumeThread(thread.get());
  WaitForSingleObject(child.get(), INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.get(), &status);
  return static_cast<int>(status);
}

}  // namespace npzhost::cli
