/*
 * Turns a crash outside the runner's own module into a reported end of the process. The
 * constructor installs OnFault as the process's unhandled-exception filter, and the static
 * current_ leads that filter back to the live object. OnFault describes the fault, hands the text
 * to stop_ and terminates with the status it answers.
 */
#include "tools/npzhost/page/suite/plugin_crash_catch.h"

#include <cstdio>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::page {

namespace {

// The module holding `address`, or null.
HMODULE ModuleAt(const void* address) {
  HMODULE module = nullptr;
  // The reference count stays unchanged, so the caller has no handle to free.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<const wchar_t*>(address), &module);
  return module;
}

std::string ModuleName(HMODULE module) {
  if (!module) return "no module";
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  const std::wstring name(path, length);
  return cli::Utf8(name.substr(name.find_last_of(L"\\/") + 1));
}

}  // namespace

PluginCrashCatch::PluginCrashCatch(std::function<int(const std::string& what)> stop)
    : stop_(std::move(stop)) {
  current_ = this;
  previous_ = SetUnhandledExceptionFilter(&OnFault);
}

PluginCrashCatch::~PluginCrashCatch() {
  SetUnhandledExceptionFilter(previous_);
  current_ = nullptr;
}

LONG WINAPI PluginCrashCatch::OnFault(EXCEPTION_POINTERS* fault) {
  PluginCrashCatch* catcher = current_;
  const void* address = fault->ExceptionRecord->ExceptionAddress;
  const HMODULE module = ModuleAt(address);
  // An address in no module, such as a call through a null pointer, gives a null handle, which
  // differs from the runner's own and so counts as the plug-in's crash.
  if (!catcher || module == GetModuleHandleW(nullptr)) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = fault->ExceptionRecord->ExceptionCode;
  char what[160];
  std::snprintf(what, sizeof what, "%s (0x%08lX) at 0x%p in %s",
                code == EXCEPTION_ACCESS_VIOLATION ? "page fault" : "exception",
                static_cast<unsigned long>(code), address, ModuleName(module).c_str());
  // Set before the call, so that a stop_ that throws still leaves a crash status to end with.
  int status = cli::kExitPluginCrashed;
  try {
    status = catcher->stop_(what);
  } catch (...) {
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace npzhost::page
