// A child process that cannot outlive npzhost: it runs in a job object that
// ends it when the job's last handle closes, which happens when npzhost ends,
// however it ends (TerminateProcess included), and it inherits no handle but
// the ones it is given to use.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace npzhost::cli {

// The child's standard handles; nullptr for one it does not get.
struct ChildStandardHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// Runs `program` with `commandLine` (its first word the program, as the child
// reads it) until it ends, and gives its exit status; nothing when it cannot
// be started, or not tied to this process.
std::optional<int> RunTiedChild(const std::wstring& program, std::wstring commandLine,
                                const ChildStandardHandles& handles);

}  // namespace npzhost::cli
