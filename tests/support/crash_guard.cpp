/*
 * Installs a process-wide filter for unhandled exceptions that writes a crash line to stderr and
 * ends the process with kCrashExitCode. The line gives the exception code, the address, the module
 * with the offset into it, and the running test if there is one.
 */
#include "tests/support/crash_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace npztest {

namespace {

LONG WINAPI ReportAndEnd(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  HMODULE module = nullptr;
  char where[MAX_PATH + 32] = "in no module";  // a jump through a bad pointer lands outside every module
  const auto address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  // The lookup takes no reference on the module, so nothing has to be released. The offset stays
  // comparable when the module loads elsewhere: address 0x10001234 in a module based at 0x10000000
  // prints as +0x1234.
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(record->ExceptionAddress), &module)) {
    char moduleName[MAX_PATH] = "?";
    GetModuleFileNameA(module, moduleName, sizeof moduleName);
    std::snprintf(where, sizeof where, "%s+0x%llx", moduleName,
                  static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(module)));
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // TerminateProcess does not flush the C runtime's buffers, so output still waiting here would be
  // lost.
  std::fflush(stdout);
  // The whole address: a 64-bit program's code lies above 4 GiB.
  std::fprintf(stderr, "\ncrashed: exception 0x%08lx at 0x%0*llx (%s) in %s%s%s\n",
               static_cast<unsigned long>(record->ExceptionCode), int(sizeof(void*) * 2),
               static_cast<unsigned long long>(address), where,
               test ? test->test_suite_name() : "no test", test ? "." : "",
               test ? test->name() : "");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void EndProgramOnCrash() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(ReportAndEnd);
}

}  // namespace npztest
