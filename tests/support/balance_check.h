// What is live now, and a check that a loop's step gave all of it back: for
// tests that run many cases inside one test and must catch a leak at the
// case that made it, not only at TearDown.
#pragma once

#include <string>

#include "tests/support/plugin_test.h"

namespace npztest {

struct LiveCounts {
  size_t heapBlocks = Host().Probe().LiveHeapBlocks();
  size_t hostAllocations = Host().Browser().LiveAllocations();
  size_t hostObjects = Host().Browser().LiveObjectCount();
};

inline void ExpectBalancedSince(const LiveCounts& before, const std::string& where) {
  PlatformProbe& probe = Host().Probe();
  EXPECT_EQ(before.heapBlocks, probe.LiveHeapBlocks()) << where << ": module heap blocks";
  EXPECT_EQ(0u, probe.LiveModuleBstrs()) << where << ": BSTRs made by the module";
  EXPECT_EQ(0u, probe.LiveHandedOutBstrs()) << where << ": BSTRs from the control";
  EXPECT_EQ(0u, probe.StrayBstrFrees()) << where << ": BSTRs freed twice";
  EXPECT_EQ(0u, probe.KeysLeftOpen()) << where << ": registry keys open";
  EXPECT_EQ(before.hostAllocations, Host().Browser().LiveAllocations()) << where << ": host memory";
  EXPECT_EQ(before.hostObjects, Host().Browser().LiveObjectCount()) << where << ": host objects";
  EXPECT_EQ(0, Control().Counts().live) << where << ": companion controls";
}

}  // namespace npztest
