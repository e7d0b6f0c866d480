// Test programs share one session: the built plug-in beside the program,
// loaded into the fake browser, on a thread whose apartment is initialised
// before any instance does it again (so instances see S_FALSE).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/allow_list_state.h"
#include "tests/support/crash_guard.h"
#include "tests/support/plugin_test.h"

namespace npztest {

namespace {
PluginHost* g_host = nullptr;
ControlDoubleRegistration* g_control = nullptr;
}  // namespace

PluginHost& Host() { return *g_host; }
ControlDoubleRegistration& Control() { return *g_control; }

}  // namespace npztest

int main(int argc, char** argv) {
  npztest::EndProgramOnCrash();
  ::testing::InitGoogleTest(&argc, argv);
  npztest::StartEveryTestWithEmptyAllowList();
  CoInitialize(nullptr);
  int status = 1;
  {
    npzhost::PluginHost host;
    std::string error;
    std::wstring path = npzhost::ExecutableDirectory() + L"npzomtri.dll";
    if (!host.Load(path, &error) || !host.Start(&error)) {
      std::fprintf(stderr, "cannot start the plug-in: %s\n", error.c_str());
      return 1;
    }
    if (!host.Probe().AllInstalled()) {
      std::fprintf(stderr, "not every import of the plug-in could be hooked\n");
      return 1;
    }
    npzhost::ControlDoubleRegistration control;
    if (FAILED(control.Result())) {
      std::fprintf(stderr, "CoRegisterClassObject failed: 0x%08lx\n", control.Result());
      return 1;
    }
    npztest::g_host = &host;
    npztest::g_control = &control;
    status = RUN_ALL_TESTS();
    host.Stop();
  }
  CoUninitialize();
  return status;
}
