// The guarded heap under every plug-in test: faults made on purpose in the
// module's own blocks, and through its own HeapAlloc and HeapFree imports,
// are found by the test that made them.
#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

#include "host/import_hooks.h"
#include "tests/support/plugin_test.h"
#include "tests/support/printing.h"

namespace npztest {
namespace {

using Kind = HeapFault::Kind;

std::string Listed(const std::vector<HeapFault>& faults) {
  std::vector<std::string> described;
  for (const HeapFault& fault : faults) described.push_back(Describe(fault));
  return Joined(described);
}

// The module's heap calls, as it makes them: through its import table, so
// through the probe.
struct ModuleHeapCalls {
  explicit ModuleHeapCalls(HMODULE module)
      : alloc(reinterpret_cast<decltype(&HeapAlloc)>(
            *FindImportSlot(module, "KERNEL32.dll", "HeapAlloc"))),
        free(reinterpret_cast<decltype(&HeapFree)>(
            *FindImportSlot(module, "KERNEL32.dll", "HeapFree"))) {}
  decltype(&HeapAlloc) alloc;
  decltype(&HeapFree) free;
};

const LiveCounts* g_before = nullptr;

class GuardedHeapTest : public PluginTest {
 protected:
  ModuleHeapCalls Module() { return ModuleHeapCalls(host().Library().Module()); }
  // The size the module asked for its block at `address`, or 0.
  SIZE_T BlockSize(void* address) {
    auto found = probe().LiveHeap().find(address);
    return found == probe().LiveHeap().end() ? 0 : found->second;
  }
};

TEST_F(GuardedHeapTest, OneByteOverrunOfAModuleBlockIsFound) {
  // The instance record, written one past its end; found when NPP_Destroy
  // frees it, or by the balance check while it is still live.
  for (bool whileLive : {false, true}) {
    const char* when = whileLive ? "by the balance check" : "at NPP_Destroy";
    HostInstance instance;
    ASSERT_EQ(NPERR_NO_ERROR, host().NewInstance(&instance, false)) << when;
    auto* record = static_cast<BYTE*>(instance.npp.pdata);
    const SIZE_T size = BlockSize(record);
    ASSERT_NE(0u, size) << when << ": the record is not a module heap block";
    record[size] = 0;  // the deliberate overrun
    if (whileLive) {
      LiveCounts before;
      g_before = &before;
      EXPECT_NONFATAL_FAILURE(ExpectBalancedSince(*g_before, "check"), "module heap overrun");
      g_before = nullptr;
    }
    EXPECT_EQ(NPERR_NO_ERROR, host().Destroy(&instance)) << when;
    const std::vector<HeapFault> faults = probe().TakeHeapFaults();
    if (whileLive) {
      EXPECT_TRUE(faults.empty()) << when << ": reported again " << Listed(faults);
      continue;
    }
    ASSERT_EQ(1u, faults.size()) << when << ": " << Listed(faults);
    EXPECT_EQ(Kind::Overrun, faults[0].kind) << when << ": " << Listed(faults);
    EXPECT_EQ(record, faults[0].block) << when;
    EXPECT_EQ(size, faults[0].offset) << when << ": the first byte past the block";
    // Named whole: a 64-bit record lies above 4 GiB.
    EXPECT_NE(std::string::npos, Describe(faults[0]).find(HexAddress(record)))
        << when << ": " << Describe(faults[0]) << " does not name " << HexAddress(record);
  }
}

TEST_F(GuardedHeapTest, FreedBlocksArePoisonedAndNotReusedAtOnce) {
  HostInstance instance;
  ASSERT_EQ(NPERR_NO_ERROR, host().NewInstance(&instance, false));
  auto* record = static_cast<BYTE*>(instance.npp.pdata);
  const SIZE_T size = BlockSize(record);
  ASSERT_NE(0u, size);
  ASSERT_EQ(NPERR_NO_ERROR, host().Destroy(&instance));
  EXPECT_EQ(std::string(size, static_cast<char>(GuardedHeap::kPoison)),
            std::string(reinterpret_cast<char*>(record), size))
      << "a read after free finds the record's old bytes";

  // A block of the same size, asked for now, is somewhere else; and until
  // it is written it shows the fresh pattern.
  ModuleHeapCalls heap = Module();
  auto* next = static_cast<BYTE*>(heap.alloc(GetProcessHeap(), 0, size));
  ASSERT_NE(nullptr, next);
  EXPECT_NE(record, next) << "the freed record was handed out again at once";
  EXPECT_EQ(std::string(size, static_cast<char>(GuardedHeap::kFresh)),
            std::string(reinterpret_cast<char*>(next), size));
  heap.free(GetProcessHeap(), 0, next);

  record[1] = 0x42;  // a write after free
  const std::vector<HeapFault> faults = probe().TakeHeapFaults();
  ASSERT_EQ(1u, faults.size()) << Listed(faults);
  EXPECT_EQ(Kind::WriteAfterFree, faults[0].kind) << Listed(faults);
  EXPECT_EQ(record, faults[0].block);
  EXPECT_EQ(1u, faults[0].offset);
}

TEST_F(GuardedHeapTest, BadFreesAreReportedAndKeptFromTheRealHeap) {
  ModuleHeapCalls heap = Module();
  void* twice = heap.alloc(GetProcessHeap(), 0, 32);
  ASSERT_NE(nullptr, twice);
  EXPECT_TRUE(heap.free(GetProcessHeap(), 0, twice));
  EXPECT_FALSE(heap.free(GetProcessHeap(), 0, twice)) << "second free of one block";
  void* foreign = HeapAlloc(GetProcessHeap(), 0, 32);
  ASSERT_NE(nullptr, foreign);
  EXPECT_FALSE(heap.free(GetProcessHeap(), 0, foreign)) << "free of a block never handed out";
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, foreign)) << "the foreign block went to the real heap";

  const std::vector<HeapFault> faults = probe().TakeHeapFaults();
  ASSERT_EQ(2u, faults.size()) << Listed(faults);
  EXPECT_EQ(Kind::DoubleFree, faults[0].kind) << Listed(faults);
  EXPECT_EQ(twice, faults[0].block);
  EXPECT_EQ(Kind::ForeignFree, faults[1].kind) << Listed(faults);
  EXPECT_EQ(foreign, faults[1].block);
}

// The browser's NPPs are freed as NPP_Destroy returns and held back for a
// while; once one goes back to the real heap, its address may be handed out
// again, and a call carrying the new NPP is no call for a freed one.
TEST_F(GuardedHeapTest, AnNppHandedOutAgainIsNotTakenForTheFreedOne) {
  const int kRounds = 10000;  // well past the 4,096 freed NPPs held back
  for (int i = 0; i < kRounds; ++i) {
    NPP npp = browser().NewNpp();
    ASSERT_NE(nullptr, npp) << "round " << i;
    HostCall call{HostFunction::GetValue, npp};
    browser().Record(call);
    const std::vector<HostCall> flagged = browser().TakeCallsForFreedNpps();
    ASSERT_TRUE(flagged.empty()) << "round " << i << ": a call carrying the live NPP "
                                 << HexAddress(npp) << " taken for a freed one";
    browser().FreeNpp(npp);
  }
  browser().ClearCalls();
  // A call carrying a freed NPP is still found.
  NPP npp = browser().NewNpp();
  ASSERT_NE(nullptr, npp);
  browser().FreeNpp(npp);
  browser().Record(HostCall{HostFunction::GetValue, npp});
  EXPECT_EQ(1u, browser().TakeCallsForFreedNpps().size()) << "the freed NPP's call";
  browser().ClearCalls();
}

}  // namespace
}  // namespace npztest
