/*
 * Ends the process on a console control event, after stop_ has had its turn. The static current_
 * links the system's callback to the live object, so it is set before the handler is registered
 * and cleared after it is removed.
 */
#include "tools/npzhost/page/suite/run_interrupt.h"

#include "tools/npzhost/common/exit_codes.h"

namespace npzhost::page {

RunInterrupt::RunInterrupt(std::function<int(int status)> stop) : stop_(std::move(stop)) {
  current_ = this;
  SetConsoleCtrlHandler(&OnEvent, TRUE);
}

RunInterrupt::~RunInterrupt() {
  SetConsoleCtrlHandler(&OnEvent, FALSE);
  current_ = nullptr;
}

BOOL WINAPI RunInterrupt::OnEvent(DWORD event) {
  RunInterrupt* interrupt = current_;
  if (!interrupt) return FALSE;
  const bool asked = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  // Also the status used if stop_ throws.
  int status = asked ? cli::kExitInterrupted : cli::kExitTerminated;
  try {
    status = interrupt->stop_(status);
  } catch (...) {
  }
  // Without the DLLs' detach: the page's thread may be inside the plug-in.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  return TRUE;
}

}  // namespace npzhost::page
