// Ctrl-C, Ctrl-Break and a console's close during a run. Under Wine a
// SIGINT sent to the runner arrives as Ctrl-C; a SIGTERM ends the process
// with no word to it, which is why the reports are also kept whole as the
// run goes (report_file.h). On the event, `stop` writes what the run has
// so far, and the process ends with the status it answers, its plug-in's
// process with it (tied to the runner by a job that ends with its handle).
#pragma once

#include <windows.h>

#include <functional>

namespace npzhost::page {

class RunInterrupt {
 public:
  // `stop` is given the run's status for the event: 130 for Ctrl-C or
  // Ctrl-Break, 143 for a console's close, a logoff or a shutdown.
  explicit RunInterrupt(std::function<int(int status)> stop);
  ~RunInterrupt();
  RunInterrupt(const RunInterrupt&) = delete;
  RunInterrupt& operator=(const RunInterrupt&) = delete;

 private:
  static BOOL WINAPI OnEvent(DWORD event);
  static inline RunInterrupt* current_ = nullptr;
  std::function<int(int status)> stop_;
};

// Shared by the page's thread, the watchdog's and the interrupt's: one of
// them at a time writes the verdicts and the reports.
class RunLock {
 public:
  RunLock() { InitializeCriticalSection(&section_); }
  ~RunLock() { DeleteCriticalSection(&section_); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  class Held {
   public:
    explicit Held(RunLock& lock) : lock_(lock) { EnterCriticalSection(&lock_.section_); }
    ~Held() { LeaveCriticalSection(&lock_.section_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    RunLock& lock_;
  };

 private:
  CRITICAL_SECTION section_;
};

}  // namespace npzhost::page
