// npzhost's unit tests run on a thread whose apartment is initialised, as
// npzhost's own main thread is before it opens a page.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/allow_list_state.h"
#include "tests/support/crash_guard.h"

int main(int argc, char** argv) {
  npztest::EndProgramOnCrash();
  ::testing::InitGoogleTest(&argc, argv);
  npztest::StartEveryTestWithEmptyAllowList();
  CoInitialize(nullptr);
  const int status = RUN_ALL_TESTS();
  CoUninitialize();
  return status;
}
