// The main of test programs that need no plug-in session.
#include <gtest/gtest.h>

#include "tests/support/allow_list_state.h"
#include "tests/support/crash_guard.h"

int main(int argc, char** argv) {
  npztest::EndProgramOnCrash();
  ::testing::InitGoogleTest(&argc, argv);
  npztest::StartEveryTestWithEmptyAllowList();
  return RUN_ALL_TESTS();
}
