// npzhost's unit tests run on a thread whose apartment is initialised, as
// npzhost's own main thread is before it opens a page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/plugin_process/double_plugin_side.h"
#include "tests/support/allow_list_state.h"
#include "tests/support/crash_guard.h"

int main(int argc, char** argv) {
  // Started by a test's page run as its plug-in's process: the plug-in finds
  // the companion control double there as in the test's own process.
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (const auto status = npzhost::plugin_process::RunIfPluginSideWithControlDouble(words)) {
    return *status;
  }
  npztest::EndProgramOnCrash();
  ::testing::InitGoogleTest(&argc, argv);
  npztest::StartEveryTestWithEmptyAllowList();
  CoInitialize(nullptr);
  const int status = RUN_ALL_TESTS();
  CoUninitialize();
  return status;
}
