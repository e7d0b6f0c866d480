// The bound of --timeout on a page whose plug-in runs in the runner's own
// process. The engine's interrupt stops page script at the deadline, but a
// call into the plug-in that never returns holds the page's thread where
// nothing of the runner runs again: past the deadline and a grace for the
// page's unload, the watchdog's own thread calls `expire`, which writes the
// page's verdict and the reports from what the run has so far, and ends the
// process with the status it answers.
#pragma once

#include <windows.h>

#include <functional>

namespace npzhost::page {

class PageWatchdog {
 public:
  // What a page's unload may take past its deadline before the watchdog acts.
  static constexpr DWORD kGraceMilliseconds = 3000;

  PageWatchdog(double timeoutSeconds, std::function<int()> expire);
  // The page returned in time: the watchdog ends without acting.
  ~PageWatchdog();
  // The run goes to another process (the twin), bound by its own watchdog.
  void Disarm();
  PageWatchdog(const PageWatchdog&) = delete;
  PageWatchdog& operator=(const PageWatchdog&) = delete;

 private:
  static DWORD WINAPI Watch(void* self);

  DWORD milliseconds_;
  std::function<int()> expire_;
  HANDLE returned_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace npzhost::page
