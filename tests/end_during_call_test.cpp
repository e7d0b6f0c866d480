// An instance ended while an operation of its script object is on the stack:
// from inside one of the host calls the operation makes, or from inside the
// companion control's own method, as a host that runs script there or a
// control that dispatches messages may. The browser frees the NPP as soon as
// NPP_Destroy returns, so a later host call carrying it is caught, and so is
// a write into it.
#include <functional>
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"
#include "tests/support/printing.h"

namespace npztest {
namespace {

const std::string kStamp = "1700000000";

enum class Result { Untouched, Void, String };

struct Answer {
  bool value;
  Result result;
  std::string text;  // for Result::String
};

// One script operation, what it answers undisturbed, and what it answers
// once its instance has ended (what an object without a control answers).
struct Operation {
  const char* name;
  bool (*call)(EmbeddedPlugin& plugin, ScriptValue* result);
  Answer undisturbed;
  Answer ended;
};

const Operation kCiraw = {
    "ciraw", [](EmbeddedPlugin& p, ScriptValue* r) { return p.Invoke("ciraw", r); },
    {true, Result::String, "ciraw-result"}, {false, Result::Untouched, ""}};
const Operation kGetHardVersion = {
    "getHardVersion",
    [](EmbeddedPlugin& p, ScriptValue* r) { return p.Invoke("getHardVersion", r); },
    {true, Result::String, "1.0.3"}, {false, Result::Untouched, ""}};
const Operation kTimestampRead = {
    "timestamp read",
    [](EmbeddedPlugin& p, ScriptValue* r) { return p.GetProperty("timestamp", r); },
    {true, Result::String, "stamp"}, {true, Result::Void, ""}};
const Operation kTimestampWrite = {
    "timestamp write",
    [](EmbeddedPlugin& p, ScriptValue*) {
      return p.SetProperty("timestamp", StringVariant(kStamp));
    },
    {true, Result::Untouched, ""}, {false, Result::Untouched, ""}};
const Operation kDefaultCall = {
    "default call", [](EmbeddedPlugin& p, ScriptValue* r) { return p.InvokeDefault(r); },
    {true, Result::String, "kbt_default_invoked"}, {true, Result::String, "kbt_default_invoked"}};

// What was seen as NPP_Destroy returned inside the operation.
struct AtDestroy {
  bool ran = false;
  size_t hostCalls = 0;  // recorded until then
  size_t opens = 0;
  int controlCalls = 0;
  WNDPROC procedure = nullptr;
  LONG_PTR userData = -1;
  int controlsLive = -1, controlReleases = -1;
  uint32_t coUninitialize = 99;
};

class EndDuringCallTest : public PluginTest {
 protected:
  void AllowPage() { AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test"); }

  int ControlCalls() {
    const ControlCounts& c = controlCounts();
    return c.ciraw + c.ciraw2 + c.getHardVersion + c.getTimestamp + c.putTimestamp;
  }

  // Ends the plug-in's instance now, as the browser does, and notes the state.
  void EndNow(EmbeddedPlugin& plugin, AtDestroy* seen) {
    seen->ran = true;
    plugin.Destroy();  // the NPP is freed as this returns
    seen->hostCalls = browser().Calls().size();
    seen->opens = probe().Opens().size();
    seen->controlCalls = ControlCalls();
    seen->procedure = plugin.Instance().window->CurrentProcedure();
    seen->userData = plugin.Instance().window->UserData();
    seen->controlsLive = controlCounts().live;
    seen->controlReleases = controlCounts().release;
    seen->coUninitialize = probe().CoUninitializeCalls();
  }

  // NPP_SetWindow with `window`, as the browser hands an element its window
  // again when it is resized.
  NPError SetWindowOf(EmbeddedPlugin& plugin, HWND window, uint32_t width, uint32_t height) {
    NPWindow description{};
    description.window = window;
    description.width = width;
    description.height = height;
    description.type = 1;  // a window, not a drawable
    return host().Functions().setwindow(plugin.Npp(), &description);
  }

  // Since `from`, nothing but what the host had handed over went back to it.
  void ExpectOnlyReleasesSince(size_t from, const std::string& where) {
    const std::vector<HostCall>& calls = browser().Calls();
    for (size_t i = from; i < calls.size(); ++i) {
      const HostFunction f = calls[i].function;
      EXPECT_TRUE(f == HostFunction::ReleaseVariantValue || f == HostFunction::ReleaseObject)
          << where << ": " << Describe(calls[i]) << " after the instances ended; all calls "
          << Joined(Described(calls));
    }
  }

  void ExpectAnswer(const Answer& expected, bool answer, const ScriptValue& result,
                    const std::string& where) {
    EXPECT_EQ(expected.value, answer) << where;
    switch (expected.result) {
      case Result::Untouched:
        EXPECT_TRUE(result.Untouched()) << where << ": " << DescribeVariant(result.Get());
        break;
      case Result::Void:
        EXPECT_EQ(NPVariantType_Void, result.Get().type)
            << where << ": " << DescribeVariant(result.Get());
        break;
      case Result::String:
        EXPECT_EQ(expected.text, result.Bytes()) << where << ": " << DescribeVariant(result.Get());
        break;
    }
  }

  // The window went back at once; the control, the instance's reference and
  // COM waited for the operation to return, and then went in that order.
  void ExpectEndedInOrder(const AtDestroy& seen, const std::string& where) {
    ASSERT_TRUE(seen.ran) << where << ": the instance was not ended";
    EXPECT_EQ(HostWindow::OriginalProcedure(), seen.procedure)
        << where << ": window procedure not put back by NPP_Destroy";
    EXPECT_EQ(0, seen.userData) << where << ": user data not put back by NPP_Destroy";
    EXPECT_EQ(1, seen.controlsLive) << where << ": control gone under the operation";
    EXPECT_EQ(0, seen.controlReleases) << where << ": control released under the operation";
    EXPECT_EQ(0u, seen.coUninitialize) << where << ": COM ended under the operation";

    EXPECT_EQ(0, controlCounts().lastReleaseDuringCall)
        << where << ": the control's last reference went while its method ran";
    EXPECT_EQ(1, controlCounts().release) << where << ": control releases";
    EXPECT_EQ(0, controlCounts().live) << where;
    EXPECT_EQ(1u, probe().CoUninitializeCalls()) << where;
    EXPECT_EQ(seen.controlCalls, ControlCalls()) << where << ": the control was called afterwards";
    EXPECT_EQ(seen.opens, probe().Opens().size())
        << where << ": the allow list was read for an ended instance";

    // After the end only what the host had handed over goes back, and the
    // instance's own reference to the object: nothing asks the host anything.
    ExpectOnlyReleasesSince(seen.hostCalls, where);
    for (const HostCall& call : browser().TakeCallsForFreedNpps()) {
      ADD_FAILURE() << where << ": " << Describe(call) << " carried the freed NPP";
    }
  }

  // One run of `operation` on a fresh instance whose NPP the browser frees
  // as NPP_Destroy returns; `arm` decides where inside it the instance ends.
  AtDestroy RunEnded(const Operation& operation, const Answer& expected, const std::string& where,
                     const std::function<void(EmbeddedPlugin&, AtDestroy*)>& arm) {
    const LiveCounts before;
    AtDestroy seen;
    {
      EmbeddedPlugin plugin(EmbeddedPlugin::NppMemory::FreedOnDestroy);
      EXPECT_NE(nullptr, plugin.Object()) << where;
      if (!plugin.Object()) return seen;
      browser().ClearCalls();
      probe().ClearLogs();
      Control().ResetCounts();
      arm(plugin, &seen);
      ScriptValue result;
      const bool answer = operation.call(plugin, &result);
      browser().duringCall = nullptr;
      control().onCall = nullptr;
      ExpectAnswer(expected, answer, result, where);
      ExpectEndedInOrder(seen, where);
    }
    ExpectBalancedSince(before, where);
    return seen;
  }
};

// NPP_Destroy from inside each host call the operation makes, in turn.
TEST_F(EndDuringCallTest, DestroyInsideEachHostCallOfAnOperation) {
  AllowPage();
  struct Case {
    const Operation& operation;
    bool allowed;
  } cases[] = {
      {kCiraw, true}, {kCiraw, false}, {kGetHardVersion, true},
      {kTimestampRead, true}, {kDefaultCall, true},
  };
  for (const Case& c : cases) {
    const std::string name =
        std::string(c.operation.name) + (c.allowed ? ", allowed page" : ", refused page");
    page().SetHostname(c.allowed ? "example.test" : "elsewhere.test");
    std::vector<HostCall> undisturbedCalls;
    {
      EmbeddedPlugin plugin(EmbeddedPlugin::NppMemory::FreedOnDestroy);
      ASSERT_NE(nullptr, plugin.Object()) << name;
      browser().ClearCalls();
      ScriptValue result;
      const bool answer = c.operation.call(plugin, &result);
      undisturbedCalls = browser().Calls();
      ExpectAnswer(c.allowed ? c.operation.undisturbed : c.operation.ended, answer, result,
                   name + ", undisturbed");
    }
    ASSERT_FALSE(undisturbedCalls.empty()) << name;
    for (size_t at = 0; at < undisturbedCalls.size(); ++at) {
      const std::string where = name + ", NPP_Destroy inside " +
                                Describe(undisturbedCalls[at]) + " (host call " +
                                std::to_string(at + 1) + ")";
      // A result the last host call made (host memory for the string) stands.
      const bool madeByLastCall = at + 1 == undisturbedCalls.size() &&
                                  undisturbedCalls[at].function == HostFunction::MemAlloc;
      const Answer& expected =
          madeByLastCall && c.allowed ? c.operation.undisturbed : c.operation.ended;
      RunEnded(c.operation, expected, where, [&](EmbeddedPlugin& plugin, AtDestroy* state) {
        browser().duringCall = [&, state](const HostCall&) {
          if (!state->ran && browser().Calls().size() == at + 1) EndNow(plugin, state);
        };
      });
    }
  }
}

// NPP_Destroy from inside the control's own method, as a control that
// dispatches messages lets the host in: the control must outlive its method.
TEST_F(EndDuringCallTest, DestroyInsideTheControlsMethod) {
  AllowPage();
  for (const Operation* operation :
       {&kCiraw, &kGetHardVersion, &kTimestampRead, &kTimestampWrite}) {
    const std::string where = std::string(operation->name) + ", NPP_Destroy inside the control";
    auto endInsideTheControl = [&](EmbeddedPlugin& plugin, AtDestroy* state) {
      control().onCall = [&, state] {
        if (!state->ran) EndNow(plugin, state);
      };
    };
    const AtDestroy seen = RunEnded(*operation, operation->ended, where, endInsideTheControl);
    EXPECT_EQ(1, seen.controlCalls) << where << ": the one control call";
    EXPECT_EQ(0u, browser().CountOf(HostFunction::MemAlloc))
        << where << ": a result was made for an ended instance";
  }
}

// Script run from inside a host call of one operation calls another, and the
// instance ends in the inner one: the rest of the teardown waits for the
// outermost operation.
TEST_F(EndDuringCallTest, NestedOperationsEndTheInstanceWhenTheOutermostReturns) {
  AllowPage();
  EmbeddedPlugin plugin(EmbeddedPlugin::NppMemory::FreedOnDestroy);
  ASSERT_NE(nullptr, plugin.Object());
  browser().ClearCalls();
  probe().ClearLogs();
  Control().ResetCounts();
  AtDestroy seen;
  struct {
    bool ran = false, answer = false;
    NPVariantType type = NPVariantType_Null;
    int controlsLive = -1, controlReleases = -1;
  } inner;
  control().onCall = [&] {
    if (!seen.ran) EndNow(plugin, &seen);
  };
  browser().duringCall = [&](const HostCall& call) {
    if (inner.ran || call.function != HostFunction::GetValue) return;
    inner.ran = true;
    ScriptValue result;
    inner.answer = plugin.GetProperty("timestamp", &result);  // ends the instance
    inner.type = result.Get().type;
    inner.controlsLive = controlCounts().live;
    inner.controlReleases = controlCounts().release;
  };
  ScriptValue result;
  const bool answer = plugin.Invoke("ciraw", &result);
  browser().duringCall = nullptr;
  control().onCall = nullptr;
  ASSERT_TRUE(inner.ran);
  EXPECT_TRUE(inner.answer) << "inner timestamp read";
  EXPECT_EQ(NPVariantType_Void, inner.type) << "inner timestamp read";
  EXPECT_EQ(1, inner.controlsLive) << "control gone as the inner operation returned";
  EXPECT_EQ(0, inner.controlReleases) << "control released as the inner operation returned";
  EXPECT_FALSE(answer) << "outer ciraw: " << DescribeVariant(result.Get());
  EXPECT_TRUE(result.Untouched()) << DescribeVariant(result.Get());
  ExpectEndedInOrder(seen, "nested");
  EXPECT_EQ(0, controlCounts().ciraw) << "the outer call reached the control";
}

// As NPP_Destroy returns, the browser invalidates and frees every object of
// the instance whatever its reference count, the one whose operation is on
// the stack included: that object goes only once the operation returns, and
// the teardown gives nothing back to the host that the host has freed.
TEST_F(EndDuringCallTest, ObjectFreedByTheBrowserWhileItsOperationRuns) {
  AllowPage();
  struct Case {
    const Operation& operation;
    bool insideTheControl;  // else inside the operation's first host call
  } cases[] = {
      {kCiraw, false}, {kCiraw, true}, {kTimestampRead, true}, {kTimestampWrite, true},
      {kDefaultCall, false},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.operation.name) + ", ended and freed inside " +
                              (c.insideTheControl ? "the control" : "the first host call");
    const LiveCounts before;
    {
      EmbeddedPlugin plugin(EmbeddedPlugin::NppMemory::FreedOnDestroy);
      NPObject* object = plugin.Object();
      ASSERT_NE(nullptr, object) << where;
      const NPP npp = plugin.Npp();
      browser().ClearCalls();
      Control().ResetCounts();
      const uint32_t deallocationsBefore = browser().Deallocations();
      AtDestroy seen;
      size_t freed = 0;
      auto endAndFree = [&] {
        if (seen.ran) return;
        EndNow(plugin, &seen);
        freed = browser().InvalidateObjectsOf(npp);
        seen.hostCalls = browser().Calls().size();
      };
      if (c.insideTheControl) {
        control().onCall = endAndFree;
      } else {
        browser().duringCall = [&](const HostCall&) { endAndFree(); };
      }
      ScriptValue result;
      const bool answer = c.operation.call(plugin, &result);
      browser().duringCall = nullptr;
      control().onCall = nullptr;
      plugin.ObjectFreedByBrowser();
      ASSERT_TRUE(seen.ran) << where;
      EXPECT_EQ(1u, freed) << where << ": objects the browser freed";
      ExpectAnswer(c.operation.ended, answer, result, where);
      EXPECT_EQ(1, seen.controlsLive) << where << ": control gone under the operation";
      EXPECT_EQ(0, controlCounts().lastReleaseDuringCall) << where;
      EXPECT_EQ(1, controlCounts().release) << where << ": control releases";
      EXPECT_EQ(1u, probe().CoUninitializeCalls() - seen.coUninitialize) << where;
      EXPECT_EQ(deallocationsBefore + 1, browser().Deallocations()) << where;
      const std::vector<HostCall>& calls = browser().Calls();
      for (size_t i = seen.hostCalls; i < calls.size(); ++i) {
        EXPECT_NE(object, calls[i].object)
            << where << ": " << Describe(calls[i]) << " for the object the browser freed";
      }
    }
    ExpectBalancedSince(before, where);
  }
}

// Two instances' operations nested, as two elements' scripts may be: B's
// ciraw, inside its first host call a ciraw of A, inside A's first host call
// the host ends A and then B. Both wait for their teardown at once; A's, the
// inner one, runs as A's operation returns, B's as B's does. With
// `freeInner`, the browser frees A's objects there too, while both
// operations still run: A's object then goes with A's teardown.
TEST_F(EndDuringCallTest, TwoInstancesEndedInsideNestedOperationsTearDownInnerFirst) {
  AllowPage();
  for (bool freeInner : {false, true}) {
    const std::string where =
        freeInner ? "A's objects freed by the browser as both ended" : "A, then B ended";
    const LiveCounts before;
    {
      EmbeddedPlugin a(EmbeddedPlugin::NppMemory::FreedOnDestroy);
      EmbeddedPlugin b(EmbeddedPlugin::NppMemory::FreedOnDestroy);
      NPObject* objectOfA = a.Object();
      ASSERT_NE(nullptr, objectOfA) << where;
      ASSERT_NE(nullptr, b.Object()) << where;
      const NPP nppOfA = a.Npp();
      browser().ClearCalls();
      probe().ClearLogs();
      Control().ResetCounts();
      const uint32_t deallocationsBefore = browser().Deallocations();
      AtDestroy endOfA, endOfB;
      size_t freed = 0;
      struct {
        bool ran = false, answer = true, untouched = false;
        int controlsLive = -1, controlReleases = -1;
        uint32_t coUninitialize = 99;
      } inner;
      size_t hostCalls = 0;
      browser().duringCall = [&](const HostCall&) {
        ++hostCalls;
        if (hostCalls == 1) {  // B's first
          inner.ran = true;
          ScriptValue result;
          inner.answer = a.Invoke("ciraw", &result);
          inner.untouched = result.Untouched();
          inner.controlsLive = controlCounts().live;
          inner.controlReleases = controlCounts().release;
          inner.coUninitialize = probe().CoUninitializeCalls();
        } else if (hostCalls == 2) {  // A's first, inside B's
          EndNow(a, &endOfA);
          EndNow(b, &endOfB);
          if (freeInner) freed = browser().InvalidateObjectsOf(nppOfA);
          endOfB.hostCalls = browser().Calls().size();
        }
      };
      ScriptValue result;
      const bool answer = b.Invoke("ciraw", &result);
      browser().duringCall = nullptr;
      if (freeInner) a.ObjectFreedByBrowser();

      ASSERT_TRUE(inner.ran) << where;
      ASSERT_TRUE(endOfB.ran) << where;
      EXPECT_FALSE(inner.answer) << where << ": A's ciraw";
      EXPECT_TRUE(inner.untouched) << where << ": A's ciraw";
      EXPECT_FALSE(answer) << where << ": B's ciraw " << DescribeVariant(result.Get());
      EXPECT_TRUE(result.Untouched()) << where << ": " << DescribeVariant(result.Get());
      // The windows went back at once, the rest waited.
      for (const AtDestroy* end : {&endOfA, &endOfB}) {
        const char* who = end == &endOfA ? ": A's" : ": B's";
        EXPECT_EQ(HostWindow::OriginalProcedure(), end->procedure) << where << who << " window";
        EXPECT_EQ(0, end->userData) << where << who << " window";
        EXPECT_EQ(2, end->controlsLive) << where << who << " end: controls";
        EXPECT_EQ(0u, end->coUninitialize) << where << who << " end: COM ended under it";
      }
      // A's teardown as A's operation returned, B's still waiting for B's.
      EXPECT_EQ(1, inner.controlsLive) << where << ": as A's operation returned";
      EXPECT_EQ(1, inner.controlReleases) << where << ": as A's operation returned";
      EXPECT_EQ(1u, inner.coUninitialize) << where << ": as A's operation returned";
      EXPECT_EQ(0, controlCounts().live) << where;
      EXPECT_EQ(2, controlCounts().release) << where;
      EXPECT_EQ(0, controlCounts().lastReleaseDuringCall) << where;
      EXPECT_EQ(2u, probe().CoUninitializeCalls()) << where;
      EXPECT_EQ(0, ControlCalls()) << where << ": a control was called for an ended instance";
      EXPECT_EQ(endOfA.opens, probe().Opens().size()) << where << ": the allow list was read";
      ExpectOnlyReleasesSince(endOfB.hostCalls, where);
      for (const HostCall& call : browser().TakeCallsForFreedNpps()) {
        ADD_FAILURE() << where << ": " << Describe(call) << " carried a freed NPP";
      }
      EXPECT_EQ(freeInner ? 1u : 0u, freed) << where << ": objects the browser freed";
      EXPECT_EQ(deallocationsBefore + freed, browser().Deallocations()) << where;
      const std::vector<HostCall>& calls = browser().Calls();
      for (size_t i = endOfB.hostCalls; freeInner && i < calls.size(); ++i) {
        EXPECT_NE(objectOfA, calls[i].object)
            << where << ": " << Describe(calls[i]) << " for A's object, which the browser freed";
      }
    }
    // Releasing the objects asks whether an instance still waits for one.
    ExpectBalancedSince(before, where);
  }
}

// NPP_Destroy from inside NPN_CreateObject, and the creation then fails for
// want of module memory: there is no object to wait for, yet the record goes
// as the creation returns, COM ends once, and nothing is left waiting.
TEST_F(EndDuringCallTest, DestroyInsideACreationThatThenFails) {
  const LiveCounts before;
  AtDestroy seen;
  {
    EmbeddedPlugin plugin(EmbeddedPlugin::NppMemory::FreedOnDestroy);
    browser().ClearCalls();
    probe().ClearLogs();
    browser().duringCall = [&](const HostCall& call) {
      if (seen.ran || call.function != HostFunction::CreateObject) return;
      EndNow(plugin, &seen);
      faults().FailAlways(static_cast<uint32_t>(AllocationPath::ModuleHeap));
    };
    NPError error = NPERR_GENERIC_ERROR;
    NPObject* object = host().ScriptableObject(&plugin.Instance(), &error);
    browser().duringCall = nullptr;
    const uint32_t injected = faults().Injected();
    faults().Clear();
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(1u, injected) << "the creation's allocation was not failed";
    EXPECT_EQ(NPERR_NO_ERROR, error) << NPErrorName(error);
    EXPECT_EQ(nullptr, object) << HexAddress(object);
    EXPECT_EQ(HostWindow::OriginalProcedure(), seen.procedure) << "window not put back at once";
    EXPECT_EQ(0u, seen.coUninitialize) << "COM ended under the creation";
    EXPECT_EQ(1u, probe().CoUninitializeCalls());
    EXPECT_EQ(0u, probe().CoCreateInstanceCalls());
    const std::vector<std::string> expected = {"NPN_CreateObject"};
    EXPECT_EQ(expected, Described(browser().Calls())) << Joined(Described(browser().Calls()));
  }
  // The record freed: the module heap is back where it was.
  ExpectBalancedSince(before, "after the failed creation");
  // The next object the browser frees is looked for among the waiting
  // instances: a record left there would be read after its free.
  {
    EmbeddedPlugin next(EmbeddedPlugin::NppMemory::FreedOnDestroy);
    ASSERT_NE(nullptr, next.Object());
    next.Destroy();
  }
  EXPECT_EQ(2u, probe().CoUninitializeCalls()) << "the failed creation's instance and the next";
}

// Two instances on one window: the first subclassed it, the second left it
// alone. The first ends and puts the window back; the browser then hands the
// second the same window again (a resize): it still leaves the window alone,
// then and as it ends.
TEST_F(EndDuringCallTest, ResizeOfASharedWindowAfterItsSubclasserEnded) {
  HostWindow window;
  EmbeddedPlugin first(false), second(false);
  ASSERT_EQ(NPERR_NO_ERROR, SetWindowOf(first, window.Handle(), 100, 100));
  ASSERT_NE(HostWindow::OriginalProcedure(), window.CurrentProcedure());
  ASSERT_EQ(NPERR_NO_ERROR, SetWindowOf(second, window.Handle(), 100, 100));
  first.Destroy();
  ASSERT_EQ(HostWindow::OriginalProcedure(), window.CurrentProcedure());
  probe().ClearLogs();
  EXPECT_EQ(NPERR_NO_ERROR, SetWindowOf(second, window.Handle(), 320, 240));
  for (const WindowLongCall& call : probe().WindowLongCalls()) {
    ADD_FAILURE() << "the resize changed window slot " << call.index << " to "
                  << HexAddress(reinterpret_cast<void*>(call.value));
  }
  EXPECT_EQ(HostWindow::OriginalProcedure(), window.CurrentProcedure());
  second.Destroy();
  EXPECT_TRUE(probe().WindowLongCalls().empty()) << "window calls as the second ended";
  EXPECT_EQ(HostWindow::OriginalProcedure(), window.CurrentProcedure());
}

}  // namespace
}  // namespace npztest
