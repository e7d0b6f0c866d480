// Every allocation an operation makes, failed in turn: for k = 1, 2, ... the
// k-th attempt (module heap, either BSTR allocator, or NPN_MemAlloc) fails,
// until a run meets no failure at all. Each failing run must give the
// out-of-memory answer, leave the result variant as the operation promises,
// call no control operation it had not reached yet, and free everything.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

constexpr uint32_t kMaxInjectionPoints = 64;  // a sweep that never ends is a failure
void* const kPdataSentinel = reinterpret_cast<void*>(0xBDBDBDBD);

class FaultSweepTest : public PluginTest {
 protected:
  // Runs `scenario(k, where)` for k = 1, 2, ... with the k-th allocation
  // failing, then reports how many injection points the sweep found. The
  // scenario arms the fault itself (FailNth) around the call under test and
  // returns whether a failure was injected; it checks its own answers.
  uint32_t Sweep(const std::string& name,
                 const std::function<bool(uint32_t k, const std::string& where)>& scenario) {
    uint32_t points = 0;
    bool cleanRunSeen = false;
    for (uint32_t k = 1; k <= kMaxInjectionPoints + 1; ++k) {
      const std::string where = name + ", allocation " + std::to_string(k) + " failing";
      SCOPED_TRACE(where);
      probe().ClearLogs();
      browser().ClearCalls();
      Control().ResetCounts();
      const LiveCounts before;
      const bool injected = scenario(k, where);
      faults().Clear();
      ExpectBalancedSince(before, where);
      if (HasFailure()) break;
      if (!injected) {
        cleanRunSeen = true;
        break;
      }
      ++points;
    }
    EXPECT_TRUE(cleanRunSeen) << name << ": no clean run within " << kMaxInjectionPoints
                              << " injection points";
    EXPECT_GE(points, 1u) << name << ": the operation allocates nothing";
    RecordProperty("injection_points_" + name, static_cast<int>(points));
    std::printf("[ sweep    ] %s: %u injection points\n", name.c_str(), points);
    return points;
  }
};

// The five scenarios that go through a script operation on a fresh instance:
// `call` performs it with the fault armed; `expectClean` checks the answer of
// the run that met no failure; `failedResultOk` says what the result variant
// must look like after an injected failure; `controlCalls` reads the count of
// the control operation involved.
struct OperationScenario {
  const char* name;
  std::function<bool(EmbeddedPlugin&, ScriptValue*)> call;
  std::function<void(bool answer, const ScriptValue&)> expectClean;
  bool failedLeavesVoid;  // getProperty makes the result void first
  std::function<int(const ControlCounts&)> controlCalls;
};

TEST_F(FaultSweepTest, NewInstanceOutOfMemoryLeavesNothing) {
  Sweep("NPP_New", [&](uint32_t k, const std::string& where) {
    HostInstance instance;
    instance.npp.pdata = kPdataSentinel;
    static char type[] = "application/zomtri";
    faults().FailNth(k);
    const NPError result =
        host().Functions().newp(type, &instance.npp, 1, 0, nullptr, nullptr, nullptr);
    const bool injected = faults().Injected() != 0;
    faults().Clear();
    if (injected) {
      EXPECT_EQ(NPERR_OUT_OF_MEMORY_ERROR, result) << where << ": " << NPErrorName(result);
      EXPECT_EQ(kPdataSentinel, instance.npp.pdata)
          << where << ": pdata written";
      EXPECT_EQ(0u, browser().CountOf(HostFunction::GetStringIdentifier))
          << where << ": identifiers registered";
      EXPECT_EQ(0u, probe().CoInitializeResults().size()) << where << ": COM touched";
      return true;
    }
    EXPECT_EQ(NPERR_NO_ERROR, result) << where << ": " << NPErrorName(result);
    EXPECT_NE(kPdataSentinel, instance.npp.pdata);
    EXPECT_EQ(NPERR_NO_ERROR, host().Destroy(&instance)) << where << ": NPP_Destroy";
    return false;
  });
}

TEST_F(FaultSweepTest, FirstScriptableObjectRequestOutOfMemoryGivesNullAndRetries) {
  Sweep("first_scriptable_object", [&](uint32_t k, const std::string& where) {
    EmbeddedPlugin plugin;
    NPObject* object = reinterpret_cast<NPObject*>(0xBDBDBDBD);
    faults().FailNth(k);
    const NPError result =
        host().Functions().getvalue(plugin.Npp(), NPPVpluginScriptableNPObject, &object);
    const bool injected = faults().Injected() != 0;
    faults().Clear();
    EXPECT_EQ(NPERR_NO_ERROR, result) << where << ": " << NPErrorName(result);
    if (injected) {
      EXPECT_EQ(nullptr, object) << where << ": object handed out";
      EXPECT_EQ(0u, probe().CoCreateInstanceCalls()) << where << ": control created anyway";
      // The next request tries again and succeeds.
      NPObject* retried = host().ScriptableObject(&plugin.Instance());
      EXPECT_NE(nullptr, retried) << where << ": the request after the failure";
      EXPECT_EQ(1u, probe().CoCreateInstanceCalls()) << where << ": control on retry";
      if (retried) browser().ReleaseObject(retried);
      return true;
    }
    EXPECT_NE(nullptr, object) << where;
    EXPECT_TRUE(browser().IsLiveObject(object)) << where;
    if (object && browser().IsLiveObject(object)) browser().ReleaseObject(object);
    return false;
  });
}

TEST_F(FaultSweepTest, ScriptOperationsOutOfMemoryAnswerFalseAndFreeAll) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  const std::string timestampText = "new stamp";
  const std::string longHost = std::string(250, 'w') + ".example.test";
  const std::wstring longResult(300, L'r');
  const std::string longStamp(300, 's');
  const OperationScenario scenarios[] = {
      {"ciraw_allowed",
       [](EmbeddedPlugin& p, ScriptValue* r) { return p.Invoke("ciraw", r); },
       [](bool answer, const ScriptValue& r) {
         EXPECT_TRUE(answer);
         EXPECT_EQ("ciraw-result", r.Bytes()) << DescribeVariant(r.Get());
       },
       false, [](const ControlCounts& c) { return c.ciraw; }},
      {"getHardVersion_non_ascii",
       [this](EmbeddedPlugin& p, ScriptValue* r) {
         control().getHardVersion.text = L"\u00e9\u4e2d";
         return p.Invoke("getHardVersion", r);
       },
       [](bool answer, const ScriptValue& r) {
         EXPECT_TRUE(answer);
         EXPECT_EQ("\xC3\xA9\xE4\xB8\xAD", r.Bytes()) << DescribeVariant(r.Get());
       },
       false, [](const ControlCounts& c) { return c.getHardVersion; }},
      {"timestamp_read",
       [](EmbeddedPlugin& p, ScriptValue* r) { return p.GetProperty("timestamp", r); },
       [](bool answer, const ScriptValue& r) {
         EXPECT_TRUE(answer);
         EXPECT_EQ("stamp", r.Bytes()) << DescribeVariant(r.Get());
       },
       true, [](const ControlCounts& c) { return c.getTimestamp; }},
      {"timestamp_write",
       [&timestampText](EmbeddedPlugin& p, ScriptValue*) {
         return p.SetProperty("timestamp", StringVariant(timestampText));
       },
       [this](bool answer, const ScriptValue&) {
         EXPECT_TRUE(answer);
         ASSERT_EQ(1u, controlCounts().putValues.size());
         EXPECT_TRUE(controlCounts().putValues[0] == L"new stamp")
             << "put_timestamp received " << controlCounts().putValues[0].size() << " units";
       },
       false, [](const ControlCounts& c) { return c.putTimestamp; }},
      {"default_call",
       [](EmbeddedPlugin& p, ScriptValue* r) { return p.InvokeDefault(r); },
       [](bool answer, const ScriptValue& r) {
         EXPECT_TRUE(answer);
         EXPECT_EQ("kbt_default_invoked", r.Bytes()) << DescribeVariant(r.Get());
       },
       false, [](const ControlCounts&) { return 0; }},
      // Texts longer than the module's inline buffers, so that its own heap
      // is on the path too: the host name, its key path, the working text.
      {"ciraw_allowed_long_texts",
       [this, &longHost, &longResult](EmbeddedPlugin& p, ScriptValue* r) {
         page().SetHostname(longHost);
         control().ciraw.text = longResult;
         return p.Invoke("ciraw", r);
       },
       [&longResult](bool answer, const ScriptValue& r) {
         EXPECT_TRUE(answer);
         EXPECT_EQ(std::string(longResult.begin(), longResult.end()), r.Bytes());
       },
       false, [](const ControlCounts& c) { return c.ciraw; }},
      {"timestamp_write_long_text",
       [&longStamp](EmbeddedPlugin& p, ScriptValue*) {
         return p.SetProperty("timestamp", StringVariant(longStamp));
       },
       [this, &longStamp](bool answer, const ScriptValue&) {
         EXPECT_TRUE(answer);
         ASSERT_EQ(1u, controlCounts().putValues.size());
         EXPECT_TRUE(controlCounts().putValues[0] ==
                     std::wstring(longStamp.begin(), longStamp.end()))
             << "put_timestamp received " << controlCounts().putValues[0].size() << " units";
       },
       false, [](const ControlCounts& c) { return c.putTimestamp; }},
  };

  for (const OperationScenario& scenario : scenarios) {
    // Per run: how many attempts had been made when the control was reached
    // (-1: never), and how often its operation was called.
    std::vector<int> attemptsAtControl, controlCalls;
    Sweep(scenario.name, [&](uint32_t k, const std::string& where) {
      EmbeddedPlugin plugin;
      plugin.Object();
      int reachedAfter = -1;
      control().onCall = [&] {
        if (reachedAfter < 0) reachedAfter = static_cast<int>(faults().Attempts());
      };
      ScriptValue result;
      faults().FailNth(k);
      const bool answer = scenario.call(plugin, &result);
      const bool injected = faults().Injected() != 0;
      faults().Clear();
      control().onCall = nullptr;
      attemptsAtControl.push_back(reachedAfter);
      controlCalls.push_back(scenario.controlCalls(controlCounts()));
      if (!injected) {
        SCOPED_TRACE(where + " (clean run)");
        scenario.expectClean(answer, result);
        return false;
      }
      EXPECT_FALSE(answer) << where << ": result " << DescribeVariant(result.Get());
      if (scenario.failedLeavesVoid) {
        EXPECT_EQ(NPVariantType_Void, result.Get().type)
            << where << ": result " << DescribeVariant(result.Get());
      } else {
        EXPECT_TRUE(result.Untouched()) << where << ": result " << DescribeVariant(result.Get());
      }
      return true;
    });
    if (HasFailure()) return;
    // The clean run (the last) shows after how many attempts the control is
    // reached: a failure among those must keep the control from being called;
    // a later failure finds it called exactly once.
    const int reachedAfter = attemptsAtControl.back();
    const int expectedCleanCalls = reachedAfter < 0 ? 0 : 1;
    EXPECT_EQ(expectedCleanCalls, controlCalls.back()) << scenario.name << ": clean run";
    for (size_t run = 0; run + 1 < controlCalls.size(); ++run) {
      const int k = static_cast<int>(run) + 1;
      const int expected = (reachedAfter >= 0 && k > reachedAfter) ? 1 : 0;
      EXPECT_EQ(expected, controlCalls[run])
          << scenario.name << ", allocation " << k << " failing: control operation calls"
          << " (the clean run reaches the control after " << reachedAfter << " attempts)";
    }
  }
}

}  // namespace
}  // namespace npztest
