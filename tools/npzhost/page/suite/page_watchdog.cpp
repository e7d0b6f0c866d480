#include "tools/npzhost/page/suite/page_watchdog.h"

#include "tools/npzhost/common/exit_codes.h"

namespace npzhost::page {

PageWatchdog::PageWatchdog(double timeoutSeconds, std::function<int()> expire)
    : milliseconds_(static_cast<DWORD>(timeoutSeconds * 1000) + kGraceMilliseconds),
      expire_(std::move(expire)) {
  returned_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (returned_) thread_ = CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
}

void PageWatchdog::Disarm() {
  if (returned_) SetEvent(returned_);
}

PageWatchdog::~PageWatchdog() {
  if (thread_) {
    Disarm();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (returned_) CloseHandle(returned_);
}

DWORD WINAPI PageWatchdog::Watch(void* self) {
  auto* watchdog = static_cast<PageWatchdog*>(self);
  if (WaitForSingleObject(watchdog->returned_, watchdog->milliseconds_) != WAIT_TIMEOUT) return 0;
  // The page's thread is inside the plug-in and never comes back: nothing
  // but this thread writes from here on, and the process ends with it,
  // without the DLLs' detach, which a hung plug-in may never let finish.
  int status = cli::kExitPageTimeout;
  try {
    status = watchdog->expire_();
  } catch (...) {
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  return 0;
}

}  // namespace npzhost::page
