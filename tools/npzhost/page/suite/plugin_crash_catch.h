// A plug-in loaded --in-process that crashes takes the runner's thread with
// it: nothing of the page can go on. Out of process the runner hears of the
// crash and the page goes on; in process the fault reaches the process's
// last filter, which says which module faulted, has `stop` write the
// verdicts and the reports, and ends the process with the status it
// answers, before the system's debugger could start and print its dump on
// the runner's standard output. A fault in the runner's own code is left to
// that debugger: it is a bug of the runner, and its report what finds it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace npzhost::page {

class PluginCrashCatch {
 public:
  // `stop` is given "page fault (0xC0000005) at 0x68EC1830 in npzomtri.dll".
  explicit PluginCrashCatch(std::function<int(const std::string& what)> stop);
  ~PluginCrashCatch();
  PluginCrashCatch(const PluginCrashCatch&) = delete;
  PluginCrashCatch& operator=(const PluginCrashCatch&) = delete;

 private:
  static LONG WINAPI OnFault(EXCEPTION_POINTERS* fault);
  static inline PluginCrashCatch* current_ = nullptr;
  std::function<int(const std::string& what)> stop_;
  LPTOP_LEVEL_EXCEPTION_FILTER previous_;
};

}  // namespace npzhost::page
