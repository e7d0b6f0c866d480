// The life of a plug-in instance: creation, its window, the values it hands
// the host, and teardown in a fixed order.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/module_image.h"
#include "tests/support/printing.h"
#include "tests/support/plugin_test.h"

namespace npztest {
namespace {

// NPP_New takes its MIME type as a plain char*, so the text sits in a writable array; a string
// literal would not convert.
char kMimeType[] = "application/zomtri";
// A non-null pattern that tests put into out-parameters and into pdata or ndata before a call. If
// it is still there afterwards nothing was written, which a null start value could not tell from a
// written null. It is only compared, not dereferenced here.
void* const kSentinel = reinterpret_cast<void*>(0xBDBDBDBD);

// Calls the plug-in's entry directly with the caller's NPP, so a test can pass null or prefilled
// fields. With no arguments (argc 0) both argument arrays are null. A caller that gets
// NPERR_NO_ERROR must end the instance itself through destroy.
NPError NewInstance(NPP npp) {
  return Host().Functions().newp(kMimeType, npp, 1, 0, nullptr, nullptr, nullptr);
}

// An instance that the test ends itself, or that is ended at scope exit when a
// failed check stopped the test early.
class ScopedInstance {
 public:
  // A failed creation is recorded but does not stop the test: googletest's fatal assertions need a
  // function returning void, which a constructor is not. The test then goes on, and the destructor
  // copes with a record that was never made.
  explicit ScopedInstance(bool withWindow = false) {
    created_ = Host().NewInstance(&instance_, withWindow);
    EXPECT_EQ(NPERR_NO_ERROR, created_) << "NPP_New";
  }
  // Does nothing once End has run, or when pdata is null. The second condition covers a failed
  // NPP_New and also a test that called destroy itself without End, as long as the plug-in cleared
  // pdata; without it the instance would be ended twice.
  ~ScopedInstance() {
    if (!ended_ && instance_.npp.pdata) Host().Destroy(&instance_);
  }
  // A copy would hold the same pdata, and both destructors would end the one instance.
  ScopedInstance(const ScopedInstance&) = delete;
  ScopedInstance& operator=(const ScopedInstance&) = delete;

  // Goes to the plug-in's function table so that the test sees the error code and the saved-data
  // pointer. The flag is set before the call, so the destructor stays out of it even when
  // NPP_Destroy answers an error.
  NPError End(NPSavedData** saved = nullptr) {
    ended_ = true;
    return Host().Functions().destroy(&instance_.npp, saved);
  }
  NPP Npp() { return &instance_.npp; }
  HostInstance& Instance() { return instance_; }
  // Passes a description that is valid for this call only, since it is a local. A null handle
  // still travels inside a non-null description, which is a different case from a null
  // description: the first answers NPERR_NO_ERROR, the second NPERR_GENERIC_ERROR.
  NPError SetWindow(HWND window) {
    NPWindow description{};
    description.window = window;
    description.width = 100;
    description.height = 100;
    description.type = 1;
    return Host().Functions().setwindow(Npp(), &description);
  }
  // The value is the address of the caller's variable, and its type depends on what is asked for:
  // const char** for the two texts, NPObject** for the script object.
  NPError GetValue(NPPVariable variable, void* value) {
    return Host().Functions().getvalue(Npp(), variable, value);
  }

 private:
  HostInstance instance_;
  NPError created_ = NPERR_GENERIC_ERROR;
  bool ended_ = false;
};

// Gives the tests the loaded module's handle, from which ImageOf tells whether a procedure or a
// text lies inside the plug-in's own image.
class PluginInstanceTest : public PluginTest {
 protected:
  HMODULE Module() { return Host().Library().Module(); }
};

// ---------------------------------------------------------------- NPP_New

TEST_F(PluginInstanceTest, NewRefusesNullInstanceAndRegistersNothing) {
  // The null check has to come before any side effect: no host call, no COM initialisation and no
  // heap allocation may have happened when the error comes back, because there is no instance
  // through which they could be undone.
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, NewInstance(nullptr)) << "NPP_New(null)";
  EXPECT_TRUE(browser().Calls().empty()) << Joined(Described(browser().Calls()));
  EXPECT_TRUE(probe().CoInitializeResults().empty()) << "CoInitialize was called";
  EXPECT_EQ(0u, probe().HeapAllocations());
}

TEST_F(PluginInstanceTest, NewOutOfMemoryLeavesPdataAndTouchesNothing) {
  // Both fields start non-null, so a write to either one shows, even a write of null.
  NPP_t npp{kSentinel, kSentinel};
  faults().FailAlways(static_cast<uint32_t>(AllocationPath::ModuleHeap));
  NPError result = NewInstance(&npp);
  // The count is taken while the faults are still set, and the checks run only after they are
  // lifted.
  const uint32_t injected = faults().Injected();
  faults().Clear();
  EXPECT_EQ(NPERR_OUT_OF_MEMORY_ERROR, result) << NPErrorName(result);
  EXPECT_EQ(kSentinel, npp.pdata) << "pdata written: " << HexAddress(npp.pdata);
  EXPECT_EQ(kSentinel, npp.ndata) << "ndata written: " << HexAddress(npp.ndata);
  // Zero would mean that the record did not come from the module heap at all; two or more would
  // mean that the plug-in carried on allocating after it was refused the record.
  EXPECT_EQ(1u, injected) << "allocations refused: one record asked for, nothing after";
  EXPECT_TRUE(browser().Calls().empty())
      << "host called without a record: " << Joined(Described(browser().Calls()));
  EXPECT_TRUE(probe().CoInitializeResults().empty()) << "CoInitialize called without a record";
}

TEST_F(PluginInstanceTest, NewRegistersTheFourNamesInOrderEachTime) {
  const std::vector<std::string> expected = {
      "NPN_GetStringIdentifier(ciraw)", "NPN_GetStringIdentifier(ciraw2)",
      "NPN_GetStringIdentifier(getHardVersion)", "NPN_GetStringIdentifier(timestamp)"};
  const char* const names[] = {"ciraw", "ciraw2", "getHardVersion", "timestamp"};
  // The second round shows that the names are asked for again for each instance and not just once
  // per module. Both logs are cleared first, so each round is compared with the same four calls.
  for (int round = 1; round <= 2; ++round) {
    browser().ClearCalls();
    probe().ClearLogs();
    // With the sentinel in pdata, a creation that reports success without storing a record fails
    // the first check below, and one that stores null fails the second.
    NPP_t npp{kSentinel, nullptr};
    ASSERT_EQ(NPERR_NO_ERROR, NewInstance(&npp)) << "instance " << round;
    EXPECT_NE(kSentinel, npp.pdata) << "instance " << round << ": pdata not written";
    EXPECT_NE(nullptr, npp.pdata) << "instance " << round;
    EXPECT_EQ(expected, Described(browser().Calls()))
        << "instance " << round << ": " << Joined(Described(browser().Calls()));
    // Bounded by the log as well as by the four names: the comparison above does not stop the
    // test, so the log may be shorter or longer here.
    for (size_t i = 0; i < browser().Calls().size() && i < 4; ++i) {
      EXPECT_EQ(Id(names[i]), browser().Calls()[i].identifier)
          << "instance " << round << ": identifier of " << names[i];
    }
    // COM answers S_FALSE when the thread is already initialised in the same mode. That is still a
    // success and adds to the thread's count, so it has to be balanced at NPP_Destroy.
    EXPECT_EQ(std::vector<HRESULT>{S_FALSE}, probe().CoInitializeResults())
        << "instance " << round << ": CoInitialize on the test's initialised thread";
    EXPECT_EQ(NPERR_NO_ERROR, Host().Functions().destroy(&npp, nullptr));
  }
}

// Creating the second instance registers the names again while the first one's object is in use.
// That object must still recognise every method name and the property afterwards.
TEST_F(PluginInstanceTest, IdentifiersOfASecondInstanceServeTheFirstObject) {
  ScopedInstance first;
  NPObject* object = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, first.GetValue(NPPVpluginScriptableNPObject, &object));
  ASSERT_NE(nullptr, object);
  ScopedInstance second;
  for (const char* name : {"ciraw", "ciraw2", "getHardVersion"}) {
    EXPECT_TRUE(object->_class->hasMethod(object, Id(name))) << name;
  }
  EXPECT_TRUE(object->_class->hasProperty(object, Id("timestamp")));
  // GetValue handed out a reference of the test's own, so it is given back before the two
  // instances end at scope exit, the second one first.
  browser().ReleaseObject(object);
}

// ---------------------------------------------------------------- NPP_SetWindow

TEST_F(PluginInstanceTest, SetWindowChecksInstanceThenDescriptionThenRecord) {
  HostWindow window;
  NPWindow description{};
  description.window = window.Handle();
  // An NPP that exists but has no plug-in record, as opposed to a null NPP. The two must answer
  // different errors.
  NPP_t noRecord{nullptr, nullptr};
  ScopedInstance live;
  // The first row settles an order: with both arguments null, the invalid-instance answer shows
  // that the instance is checked before the description. The rows without a record and the one
  // without a description share NPERR_GENERIC_ERROR, so they fix the answer but not which of those
  // two checks comes first.
  struct Case {
    const char* what;
    NPP npp;
    NPWindow* window;
    NPError expected;
  } cases[] = {
      {"null instance, null description", nullptr, nullptr, NPERR_INVALID_INSTANCE_ERROR},
      {"null instance, description", nullptr, &description, NPERR_INVALID_INSTANCE_ERROR},
      {"no record, null description", &noRecord, nullptr, NPERR_GENERIC_ERROR},
      {"no record, description", &noRecord, &description, NPERR_GENERIC_ERROR},
      {"live instance, null description", live.Npp(), nullptr, NPERR_GENERIC_ERROR},
  };
  for (const Case& c : cases) {
    probe().ClearLogs();
    NPError result = Host().Functions().setwindow(c.npp, c.window);
    EXPECT_EQ(c.expected, result) << c.what << ": " << NPErrorName(result);
    EXPECT_TRUE(probe().WindowLongCalls().empty()) << c.what << ": a window was subclassed";
  }
  EXPECT_EQ(HostWindow::OriginalProcedure(), window.CurrentProcedure());
  EXPECT_EQ(nullptr, noRecord.pdata);
}

TEST_F(PluginInstanceTest, FirstWindowHandleIsSubclassedAndKept) {
  HostWindow first, second;
  ScopedInstance instance;
  // Kept as a number because the window's user data slot is compared with it several times below.
  const LONG_PTR record = reinterpret_cast<LONG_PTR>(instance.Npp()->pdata);

  // No handle yet: nothing to subclass.
  EXPECT_EQ(NPERR_NO_ERROR, instance.SetWindow(nullptr)) << "NPP_SetWindow(null handle)";
  EXPECT_TRUE(probe().WindowLongCalls().empty()) << "subclassed without a handle";

  EXPECT_EQ(NPERR_NO_ERROR, instance.SetWindow(first.Handle())) << "NPP_SetWindow(first)";
  // Copied, so that the entries stay as they are whatever is logged or cleared later.
  const std::vector<WindowLongCall> calls = probe().WindowLongCalls();
  // Fatal, because the next checks index the two entries. The procedure is set first and the
  // record second, so when the first step is refused the user data has not been touched yet.
  ASSERT_EQ(2u, calls.size()) << "SetWindowLongPtrA calls when subclassing";
  EXPECT_EQ(first.Handle(), calls[0].window);
  EXPECT_EQ(GWLP_WNDPROC, calls[0].index);
  EXPECT_EQ(first.Handle(), calls[1].window);
  EXPECT_EQ(GWLP_USERDATA, calls[1].index);
  EXPECT_EQ(record, calls[1].value) << "user data is the instance record";
  WNDPROC installed = first.CurrentProcedure();
  EXPECT_NE(HostWindow::OriginalProcedure(), installed) << "the host's procedure stayed";
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(installed), calls[0].value);
  // The procedure differing from the host's is not enough; its address must also lie in the
  // module's image.
  EXPECT_TRUE(ImageOf(Module()).Contains(reinterpret_cast<void*>(installed)))
      << "installed procedure " << HexAddress(reinterpret_cast<void*>(installed))
      << " is not the module's";
  EXPECT_EQ(record, first.UserData()) << "GWLP_USERDATA of the window";

  // Bound to the first window: another handle, the same one or none change nothing.
  probe().ClearLogs();
  // Only the first non-null handle binds the instance. A second window, the same window again and
  // a null handle all answer success without a single SetWindowLongPtrA call.
  EXPECT_EQ(NPERR_NO_ERROR, instance.SetWindow(second.Handle())) << "NPP_SetWindow(second)";
  EXPECT_EQ(NPERR_NO_ERROR, instance.SetWindow(first.Handle())) << "NPP_SetWindow(first again)";
  EXPECT_EQ(NPERR_NO_ERROR, instance.SetWindow(nullptr)) << "NPP_SetWindow(null after)";
  EXPECT_TRUE(probe().WindowLongCalls().empty()) << "later NPP_SetWindow subclassed again";
  EXPECT_EQ(HostWindow::OriginalProcedure(), second.CurrentProcedure());
  EXPECT_EQ(0, second.UserData());
  EXPECT_EQ(installed, first.CurrentProcedure());

  probe().ClearLogs();
  EXPECT_EQ(NPERR_NO_ERROR, instance.End());
  ASSERT_EQ(2u, probe().WindowLongCalls().size()) << "SetWindowLongPtrA calls at NPP_Destroy";
  // The procedure goes back before the user data. In this order the module's procedure is already
  // off the window when the pointer to the record leaves the slot, so no message can reach it with
  // an empty slot.
  const WindowLongCall& restore = probe().WindowLongCalls()[0];
  EXPECT_EQ(first.Handle(), restore.window);
  EXPECT_EQ(GWLP_WNDPROC, restore.index);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(HostWindow::OriginalProcedure()), restore.value)
      << "put back " << HexAddress(reinterpret_cast<void*>(restore.value));
  const WindowLongCall& userData = probe().WindowLongCalls()[1];
  EXPECT_EQ(first.Handle(), userData.window);
  EXPECT_EQ(GWLP_USERDATA, userData.index);
  EXPECT_EQ(0, userData.value) << "the window's user data before subclassing";
  EXPECT_EQ(HostWindow::OriginalProcedure(), first.CurrentProcedure());
  EXPECT_EQ(0, first.UserData());
  // The second window was offered but not taken, so teardown must leave it as it was too.
  EXPECT_EQ(HostWindow::OriginalProcedure(), second.CurrentProcedure());
}

// The host may keep its own value in the window's user data; subclassing
// borrows the slot and teardown gives it back.
TEST_F(PluginInstanceTest, HostUserDataIsBackAfterTeardown) {
  // The whole slot: on 64-bit Windows a value whose upper half is not zero.
  const LONG_PTR kHostValue = sizeof(LONG_PTR) == 8
                                  ? static_cast<LONG_PTR>(0x5EB7D47A1C3F0E29ull)
                                  : static_cast<LONG_PTR>(0x5EB7D47A);
  HostWindow window;
  // Set before the instance sees the window, so the plug-in finds a non-zero value that it must
  // remember. Restoring a plain 0 would pass the test before this one but fail here.
  SetWindowLongPtrA(window.Handle(), GWLP_USERDATA, kHostValue);
  ScopedInstance instance;
  ASSERT_EQ(NPERR_NO_ERROR, instance.SetWindow(window.Handle()));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(instance.Npp()->pdata), window.UserData())
      << "user data while subclassed";
  // A 64-bit module's record lies above 4 GiB (host/host_memory_heap.h): the
  // slot holds the whole pointer.
  if (sizeof(void*) == 8) {
    // The bound is 0xFFFFFFFF + 1 = 0x100000000, or 4 GiB. In 32 bits the same sum would wrap to
    // 0, which is why the check sits behind the pointer size. A record above this bound would lose
    // its upper half if it were stored through a 32-bit value.
    EXPECT_GE(reinterpret_cast<uintptr_t>(instance.Npp()->pdata), uintptr_t(0xFFFFFFFFu) + 1)
        << "instance record " << HexAddress(instance.Npp()->pdata);
  }
  EXPECT_EQ(NPERR_NO_ERROR, instance.End());
  EXPECT_EQ(kHostValue, window.UserData())
      << "user data after NPP_Destroy: "
      << HexAddress(reinterpret_cast<void*>(window.UserData()));
  EXPECT_EQ(HostWindow::OriginalProcedure(), window.CurrentProcedure());
}

TEST_F(PluginInstanceTest, SubclassedWindowGetsOnlyDefaultProcessing) {
  ScopedInstance instance(true);
  HWND window = instance.Instance().window->Handle();
  // The count is a running total shared by the host windows, so the test compares differences from
  // here and not absolute numbers.
  const int seenBefore = HostWindow::MessagesSeenByHost();

  EXPECT_EQ(TRUE, SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("zomtri")));
  char text[32] = {};
  // WM_GETTEXT answers the characters copied without the terminator: "zomtri" gives 6, well inside
  // the 32-byte buffer.
  EXPECT_EQ(6, SendMessageA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text)));
  EXPECT_STREQ("zomtri", text) << "default processing keeps the window text";
  EXPECT_EQ(0, SendMessageA(window, WM_USER + 7, 1, 2)) << "unknown messages answer 0";
  EXPECT_EQ(seenBefore, HostWindow::MessagesSeenByHost())
      << "messages reached the host's procedure while subclassed";

  EXPECT_EQ(NPERR_NO_ERROR, instance.End());
  // The text set while subclassed is still the window's, so the length is 6 again. This one
  // message now passes through the host's procedure, which raises its count by exactly one.
  EXPECT_EQ(6, SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
  EXPECT_EQ(seenBefore + 1, HostWindow::MessagesSeenByHost())
      << "after NPP_Destroy the host's procedure is back";
}

// Host procedures of their own, so that each window's former one is known.
template <int Tag>
LRESULT CALLBACK TaggedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Forwards to the host's usual procedure. CallWindowProcA is used because a WNDPROC value
  // obtained from Windows may be a handle that cannot be called as a function.
  return CallWindowProcA(HostWindow::OriginalProcedure(), window, message, wParam, lParam);
}

// Gives each window a different former procedure. If the plug-in kept the former procedure in one
// place for the whole module, the second subclassing would overwrite the first, and window 0 would
// get TaggedProcedure<2> back instead of TaggedProcedure<1>.
TEST_F(PluginInstanceTest, EachInstancePutsBackItsOwnWindowProcedure) {
  for (bool creationOrder : {true, false}) {
    const char* order = creationOrder ? "destroyed in creation order" : "destroyed in reverse";
    HostWindow windowA, windowB;
    WNDPROC former[2] = {TaggedProcedure<1>, TaggedProcedure<2>};
    SetWindowLongPtrA(windowA.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(former[0]));
    SetWindowLongPtrA(windowB.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(former[1]));
    HostWindow* windows[2] = {&windowA, &windowB};
    // Declared after the windows, so on an early exit the instances end first, while their windows
    // still exist.
    ScopedInstance instances[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(NPERR_NO_ERROR, instances[i].SetWindow(windows[i]->Handle())) << order;
      EXPECT_NE(former[i], windows[i]->CurrentProcedure()) << order << ": window " << i;
    }
    // In creation order this gives first = 0 and second = 1, in reverse first = 1 and second = 0.
    // Between the two End calls the other window must still be subclassed.
    int first = creationOrder ? 0 : 1;
    int second = 1 - first;
    EXPECT_EQ(NPERR_NO_ERROR, instances[first].End());
    EXPECT_EQ(former[first], windows[first]->CurrentProcedure())
        << order << ": window " << first << " after its instance ended";
    EXPECT_NE(former[second], windows[second]->CurrentProcedure())
        << order << ": window " << second << " lost its subclassing early";
    EXPECT_EQ(NPERR_NO_ERROR, instances[second].End());
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(former[i], windows[i]->CurrentProcedure()) << order << ": window " << i;
    }
  }
}

// A host may hand two instances the same window. The first subclasses it;
// the second finds the module's procedure there and leaves the window alone,
// so that whichever ends first, the window ends up as the host had it.
TEST_F(PluginInstanceTest, TwoInstancesOnOneWindowPutItBackOnce) {
  const LONG_PTR kHostValue = sizeof(LONG_PTR) == 8
                                  ? static_cast<LONG_PTR>(0x5EB7D47A1C3F0E29ull)
                                  : static_cast<LONG_PTR>(0x5EB7D47A);
  for (bool creationOrder : {true, false}) {
    const char* order = creationOrder ? "destroyed in creation order" : "destroyed in reverse";
    HostWindow window;
    SetWindowLongPtrA(window.Handle(), GWLP_USERDATA, kHostValue);
    ScopedInstance instances[2];
    // Read before the second instance gets the window: afterwards the slot must still point at
    // this record, not at the second one's.
    const LONG_PTR firstRecord = reinterpret_cast<LONG_PTR>(instances[0].Npp()->pdata);
    ASSERT_EQ(NPERR_NO_ERROR, instances[0].SetWindow(window.Handle())) << order;
    const WNDPROC installed = window.CurrentProcedure();
    ASSERT_NE(HostWindow::OriginalProcedure(), installed) << order;

    probe().ClearLogs();
    ASSERT_EQ(NPERR_NO_ERROR, instances[1].SetWindow(window.Handle())) << order;
    // The second instance may set the procedure, provided the value it sets is the one it finds
    // there, so that nothing changes. A call on any other index, such as the user data, or one
    // with a different procedure fails.
    for (const WindowLongCall& call : probe().WindowLongCalls()) {
      EXPECT_TRUE(call.index == GWLP_WNDPROC && call.value == call.previous)
          << order << ": the second instance changed the window: index " << call.index
          << ", value " << HexAddress(reinterpret_cast<void*>(call.value)) << " over "
          << HexAddress(reinterpret_cast<void*>(call.previous));
    }
    EXPECT_EQ(installed, window.CurrentProcedure()) << order;
    EXPECT_EQ(firstRecord, window.UserData()) << order << ": user data of the second instance";

    const int first = creationOrder ? 0 : 1;
    probe().ClearLogs();
    EXPECT_EQ(NPERR_NO_ERROR, instances[first].End()) << order;
    const size_t callsOfFirstEnd = probe().WindowLongCalls().size();
    // Only instance 0 subclassed the window, so only its end makes the two restoring calls. In
    // creation order it ends first, giving 2 now and 0 later; in reverse, instance 1 ends first,
    // giving 0 now and 2 later.
    EXPECT_EQ(creationOrder ? 2u : 0u, callsOfFirstEnd)
        << order << ": SetWindowLongPtrA calls as instance " << first << " ended";
    // When the instance that did nothing ends first, the module's procedure must stay, because
    // instance 0 is still alive and relies on it.
    EXPECT_EQ(creationOrder ? HostWindow::OriginalProcedure() : installed,
              window.CurrentProcedure())
        << order << ": after instance " << first << " ended";

    probe().ClearLogs();
    EXPECT_EQ(NPERR_NO_ERROR, instances[1 - first].End()) << order;
    EXPECT_EQ(creationOrder ? 0u : 2u, probe().WindowLongCalls().size())
        << order << ": SetWindowLongPtrA calls as instance " << 1 - first << " ended";
    EXPECT_EQ(HostWindow::OriginalProcedure(), window.CurrentProcedure())
        << order << ": the module's procedure stayed on the window";
    EXPECT_EQ(kHostValue, window.UserData())
        << order << ": user data " << HexAddress(reinterpret_cast<void*>(window.UserData()))
        << " after both ended";
    // Comparing pointers shows which procedure is installed; sending a message also shows that it
    // is reached, and reached once.
    const int seen = HostWindow::MessagesSeenByHost();
    SendMessageA(window.Handle(), WM_USER + 7, 0, 0);
    EXPECT_EQ(seen + 1, HostWindow::MessagesSeenByHost()) << order << ": the host's procedure";
  }
}

// Setting the procedure can fail (a window of another process, say). Then
// nothing is subclassed: the user data stays the host's, nothing is put back
// at the end, and the next window handle is tried again.
TEST_F(PluginInstanceTest, FailedSubclassingLeavesTheUserDataAlone) {
  const LONG_PTR kHostValue = sizeof(LONG_PTR) == 8
                                  ? static_cast<LONG_PTR>(0x5EB7D47A1C3F0E29ull)
                                  : static_cast<LONG_PTR>(0x5EB7D47A);
  HostWindow refusing, later;
  // Made by the test itself. The log read below is expected to hold the plug-in's single call
  // only, so this one does not count there.
  SetWindowLongPtrA(refusing.Handle(), GWLP_USERDATA, kHostValue);
  ScopedInstance instance;
  // Makes the plug-in's attempt to set the procedure fail with this error. It is lifted right
  // after the call, so that the next handle can succeed.
  probe().failWindowProcedure = ERROR_ACCESS_DENIED;
  EXPECT_EQ(NPERR_NO_ERROR, instance.SetWindow(refusing.Handle()));
  probe().failWindowProcedure.reset();
  std::vector<int> indexes;
  for (const WindowLongCall& call : probe().WindowLongCalls()) indexes.push_back(call.index);
  // One entry means that the plug-in tried the procedure, saw the refusal and stopped before
  // writing the user data. NPP_SetWindow still answers NPERR_NO_ERROR.
  EXPECT_EQ(std::vector<int>{GWLP_WNDPROC}, indexes) << "SetWindowLongPtrA calls after the refusal";
  EXPECT_EQ(kHostValue, refusing.UserData())
      << "user data " << HexAddress(reinterpret_cast<void*>(refusing.UserData()))
      << " after a failed subclassing";

  probe().ClearLogs();
  // A refused handle must not bind the instance. If it did, this call would be ignored like the
  // later handles in FirstWindowHandleIsSubclassedAndKept.
  EXPECT_EQ(NPERR_NO_ERROR, instance.SetWindow(later.Handle())) << "the next handle";
  EXPECT_EQ(2u, probe().WindowLongCalls().size()) << "the next handle is subclassed";
  EXPECT_NE(HostWindow::OriginalProcedure(), later.CurrentProcedure());

  probe().ClearLogs();
  EXPECT_EQ(NPERR_NO_ERROR, instance.End());
  // At teardown the restoring calls go to the window that was really subclassed. Writing to the
  // other one would replace the host's value with something the plug-in never saved.
  for (const WindowLongCall& call : probe().WindowLongCalls()) {
    EXPECT_EQ(later.Handle(), call.window) << "the refusing window was touched at the end";
  }
  EXPECT_EQ(kHostValue, refusing.UserData());
  EXPECT_EQ(HostWindow::OriginalProcedure(), refusing.CurrentProcedure());
  EXPECT_EQ(HostWindow::OriginalProcedure(), later.CurrentProcedure());
  EXPECT_EQ(0, later.UserData());
}

// ---------------------------------------------------------------- NPP_GetValue

TEST_F(PluginInstanceTest, GetValueNamesThePlugin) {
  ScopedInstance instance;
  // Creation has just registered four names with the host; they are dropped from the log so that
  // it can be expected empty at the end.
  browser().ClearCalls();
  struct Case {
    NPPVariable variable;
    const char* expected;
  } cases[] = {
      {NPPVpluginNameString, "NPRuntimeTest"},
      {NPPVpluginDescriptionString, "NPRuntime scriptability API test plugin"},
  };
  for (const Case& c : cases) {
    const char* value = static_cast<const char*>(kSentinel);
    ASSERT_EQ(NPERR_NO_ERROR, instance.GetValue(c.variable, &value)) << "variable " << c.variable;
    ASSERT_NE(kSentinel, value) << "variable " << c.variable << ": nothing written";
    EXPECT_STREQ(c.expected, value) << "variable " << c.variable;
    // The extra byte takes in the terminator, so the whole C string has to lie within the module's
    // image.
    EXPECT_TRUE(ImageOf(Module()).Contains(value, std::strlen(c.expected) + 1))
        << "variable " << c.variable << ": text at " << HexAddress(value) << " is not the module's";
    // The same pointer twice shows that no new copy is made for each request.
    const char* again = nullptr;
    instance.GetValue(c.variable, &again);
    EXPECT_EQ(value, again) << "variable " << c.variable << ": the same constant text";
  }
  EXPECT_TRUE(browser().Calls().empty()) << Joined(Described(browser().Calls()));
}

TEST_F(PluginInstanceTest, GetValueRefusesOtherVariablesAndWritesNothing) {
  ScopedInstance instance;
  browser().ClearCalls();
  for (NPPVariable variable : {0, 3, 4, 5, 10, 14, 16, 17, 1000, -1}) {
    // Fresh for each variable, so a write is reported for the variable that caused it.
    void* value = kSentinel;
    NPError result = instance.GetValue(variable, &value);
    EXPECT_EQ(NPERR_GENERIC_ERROR, result) << "variable " << variable << ": "
                                           << NPErrorName(result);
    EXPECT_EQ(kSentinel, value) << "variable " << variable << " wrote " << HexAddress(value);
  }
  EXPECT_TRUE(browser().Calls().empty()) << Joined(Described(browser().Calls()));
}

TEST_F(PluginInstanceTest, GetValueWithoutInstanceOrRecordWritesNothing) {
  // Name and description are constant texts, yet even they are refused without a record. A null
  // instance and a null pdata keep separate error codes, and neither may touch the caller's
  // variable.
  NPP_t noRecord{nullptr, nullptr};
  for (NPPVariable variable : {NPPVpluginNameString, NPPVpluginDescriptionString,
                               NPPVpluginScriptableNPObject, NPPVpluginWindowBool}) {
    void* value = kSentinel;
    NPError result = Host().Functions().getvalue(nullptr, variable, &value);
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, result)
        << "null instance, variable " << variable << ": " << NPErrorName(result);
    EXPECT_EQ(kSentinel, value) << "null instance, variable " << variable;
    result = Host().Functions().getvalue(&noRecord, variable, &value);
    EXPECT_EQ(NPERR_GENERIC_ERROR, result)
        << "null pdata, variable " << variable << ": " << NPErrorName(result);
    EXPECT_EQ(kSentinel, value) << "null pdata, variable " << variable;
  }
  EXPECT_TRUE(browser().Calls().empty()) << Joined(Described(browser().Calls()));
}

TEST_F(PluginInstanceTest, ScriptableObjectIsCreatedOnceAndRetainedPerRequest) {
  ScopedInstance instance;
  browser().ClearCalls();
  NPObject* handedOut[3];
  // The loop variable is a reference to the array's element, so each request writes into its own
  // slot and the three answers can be compared.
  for (NPObject*& object : handedOut) {
    object = static_cast<NPObject*>(kSentinel);
    ASSERT_EQ(NPERR_NO_ERROR, instance.GetValue(NPPVpluginScriptableNPObject, &object));
    ASSERT_NE(nullptr, object);
    ASSERT_NE(kSentinel, object);
  }
  EXPECT_EQ(handedOut[0], handedOut[1]);
  EXPECT_EQ(handedOut[0], handedOut[2]);
  NPObject* object = handedOut[0];
  // A 64-bit module's own memory lies above 4 GiB (host/host_memory_heap.h):
  // the answer was written through the whole pointer.
  if (sizeof(void*) == 8) {
    EXPECT_GE(reinterpret_cast<uintptr_t>(object), uintptr_t(0xFFFFFFFFu) + 1)
        << "script object " << HexAddress(object);
  }
  // Creation brings one reference, which the instance keeps, and each request adds one for its
  // caller, the first included: 1 + 3 = 4.
  const std::vector<std::string> expected = {"NPN_CreateObject", "NPN_RetainObject",
                                             "NPN_RetainObject", "NPN_RetainObject"};
  EXPECT_EQ(expected, Described(browser().Calls())) << Joined(Described(browser().Calls()));
  ASSERT_FALSE(browser().Calls().empty());
  EXPECT_EQ(instance.Npp(), browser().Calls()[0].npp) << "NPN_CreateObject for the instance";
  EXPECT_EQ(4u, object->referenceCount) << "the instance's and three handed out";

  // Ending the instance drops only its own reference, 4 to 3. The object has to outlive the
  // instance until the host has released the other three.
  EXPECT_EQ(NPERR_NO_ERROR, instance.End());
  ASSERT_TRUE(browser().IsLiveObject(object)) << "destroyed while the host holds references";
  EXPECT_EQ(3u, object->referenceCount) << "after NPP_Destroy";
  for (int i = 0; i < 3; ++i) browser().ReleaseObject(object);
  EXPECT_FALSE(browser().IsLiveObject(object));
}

TEST_F(PluginInstanceTest, FailedCreationHandsOutNullAndIsRetried) {
  ScopedInstance instance;
  faults().FailAlways(static_cast<uint32_t>(AllocationPath::ModuleHeap));
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    NPObject* object = static_cast<NPObject*>(kSentinel);
    NPError result = instance.GetValue(NPPVpluginScriptableNPObject, &object);
    EXPECT_EQ(NPERR_NO_ERROR, result) << "attempt " << attempt << ": " << NPErrorName(result);
    EXPECT_EQ(nullptr, object) << "attempt " << attempt << " handed out " << HexAddress(object);
    // The count rises with each attempt, so a failure is not remembered as the final answer. The
    // request itself still succeeds and overwrites the sentinel with null.
    EXPECT_EQ(attempt, browser().CountOf(HostFunction::CreateObject)) << "attempt " << attempt;
  }
  faults().Clear();
  EXPECT_EQ(0u, browser().CountOf(HostFunction::RetainObject)) << "retained nothing";
  EXPECT_EQ(0u, probe().CoCreateInstanceCalls()) << "a control for an object never made";

  NPObject* object = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, instance.GetValue(NPPVpluginScriptableNPObject, &object));
  ASSERT_NE(nullptr, object) << "the request after the failures";
  // Two failed attempts and this one make 3. The count of 2 below is the instance's reference plus
  // the caller's, as after any first request.
  EXPECT_EQ(3u, browser().CountOf(HostFunction::CreateObject));
  EXPECT_EQ(2u, object->referenceCount);
  browser().ReleaseObject(object);
}

// Activating the control may dispatch messages, and so let the host ask for
// the object again before the first request has it: that request gets none.
TEST_F(PluginInstanceTest, RequestDuringCreationMakesNoSecondObject) {
  ScopedInstance instance;
  NPError innerResult = NPERR_GENERIC_ERROR;
  NPObject* inner = static_cast<NPObject*>(kSentinel);
  int requests = 0;
  // Runs inside the outer GetValue, while the control is being created. The counter lets only the
  // first run ask again, so a second creation would show up as requests == 2 instead of recursing.
  control().onCreate = [&] {
    if (requests++ == 0) innerResult = instance.GetValue(NPPVpluginScriptableNPObject, &inner);
  };
  browser().ClearCalls();
  NPObject* outer = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, instance.GetValue(NPPVpluginScriptableNPObject, &outer));
  // The callback refers to this test's locals, so it is taken off before anything else could
  // create a control.
  control().onCreate = nullptr;
  ASSERT_EQ(1, requests) << "the control was not created";
  EXPECT_EQ(NPERR_NO_ERROR, innerResult) << NPErrorName(innerResult);
  EXPECT_EQ(nullptr, inner) << "the request during creation got " << HexAddress(inner);
  ASSERT_NE(nullptr, outer);
  // One creation and one retain, both for the outer request. The inner one got null, so it must
  // not have retained anything.
  const std::vector<std::string> expected = {"NPN_CreateObject", "NPN_RetainObject"};
  EXPECT_EQ(expected, Described(browser().Calls())) << Joined(Described(browser().Calls()));
  EXPECT_EQ(1, controlCounts().created);
  EXPECT_EQ(2u, outer->referenceCount) << "the instance's and the outer request's";

  NPObject* later = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, instance.GetValue(NPPVpluginScriptableNPObject, &later));
  EXPECT_EQ(outer, later) << "a request after creation";
  // The later request has brought the count to 3. The end of the instance and the two releases
  // take it to 0.
  EXPECT_EQ(NPERR_NO_ERROR, instance.End());
  browser().ReleaseObject(later);
  browser().ReleaseObject(outer);
  // Nothing left behind: checked by the fixture's balance.
}

// The host may even end the instance from inside that activation: the window
// goes back at once, and the rest of the teardown, the new object's release
// included, waits until the creation has returned.
TEST_F(PluginInstanceTest, DestroyDuringCreationEndsTheInstanceAsCreationReturns) {
  ScopedInstance instance(true);
  HostWindow& window = *instance.Instance().window;
  // Filled inside the callback and checked after GetValue has returned, since the state in the
  // middle of the creation is gone by then.
  struct {
    NPError destroyed = NPERR_GENERIC_ERROR;
    void* pdata = kSentinel;
    WNDPROC procedure = nullptr;
    uint32_t coUninitialize = 0;
    std::vector<int> windowCalls;
  } during;
  control().onCreate = [&] {
    // Goes to the function table and not through End, so the wrapper does not know that the
    // instance is over. Its destructor is held back by the null pdata that is checked below.
    during.destroyed = Host().Functions().destroy(instance.Npp(), nullptr);
    during.pdata = instance.Npp()->pdata;
    during.procedure = window.CurrentProcedure();
    during.coUninitialize = probe().CoUninitializeCalls();
    for (const WindowLongCall& call : probe().WindowLongCalls()) {
      during.windowCalls.push_back(call.index);
    }
  };
  browser().ClearCalls();
  // Cleared after the window was subclassed, so the window calls logged from here on belong to
  // teardown alone.
  probe().ClearLogs();
  const uint32_t deallocations = browser().Deallocations();
  NPObject* object = static_cast<NPObject*>(kSentinel);
  const NPError result = instance.GetValue(NPPVpluginScriptableNPObject, &object);
  control().onCreate = nullptr;
  EXPECT_EQ(NPERR_NO_ERROR, during.destroyed) << "NPP_Destroy during creation";
  EXPECT_EQ(nullptr, during.pdata);
  EXPECT_EQ(HostWindow::OriginalProcedure(), during.procedure) << "window not put back at once";
  EXPECT_EQ(0u, during.coUninitialize) << "COM ended under the creation";
  EXPECT_EQ(NPERR_NO_ERROR, result) << NPErrorName(result);
  EXPECT_EQ(nullptr, object) << "an ended instance handed out " << HexAddress(object);
  // A release directly after the creation and no retain: the ended instance gives up its only
  // reference and hands nothing to the caller, who gets null.
  const std::vector<std::string> expected = {"NPN_CreateObject", "NPN_ReleaseObject"};
  EXPECT_EQ(expected, Described(browser().Calls())) << Joined(Described(browser().Calls()));
  EXPECT_EQ(deallocations + 1, browser().Deallocations()) << "the new object was kept";
  EXPECT_EQ(0, controlCounts().live);
  EXPECT_EQ(1u, probe().CoUninitializeCalls());
  // Put back once, by NPP_Destroy, and never again as the creation returned.
  const std::vector<int> restore = {GWLP_WNDPROC, GWLP_USERDATA};
  EXPECT_EQ(restore, during.windowCalls) << "SetWindowLongPtrA calls by NPP_Destroy";
  // The log was read once inside NPP_Destroy and is read again here. Still two calls in all means
  // that the delayed part of the teardown did not touch the window.
  EXPECT_EQ(restore.size(), probe().WindowLongCalls().size())
      << "SetWindowLongPtrA calls in all, the creation's return included";
  // The record freed once and never written after: the fixture's heap check.
}

// ---------------------------------------------------------------- NPP_Destroy

TEST_F(PluginInstanceTest, DestroyWithoutInstanceOrRecord) {
  EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, Host().Functions().destroy(nullptr, nullptr));
  NPP_t noRecord{nullptr, kSentinel};
  NPSavedData* saved = static_cast<NPSavedData*>(kSentinel);
  // Unlike NPP_SetWindow and NPP_GetValue, NPP_Destroy treats a missing record as success: there
  // is nothing to end. Only a null instance is an error.
  EXPECT_EQ(NPERR_NO_ERROR, Host().Functions().destroy(&noRecord, &saved));
  EXPECT_EQ(kSentinel, saved) << "saved data written";
  EXPECT_EQ(kSentinel, noRecord.ndata);
  EXPECT_TRUE(browser().Calls().empty()) << Joined(Described(browser().Calls()));
  EXPECT_TRUE(probe().WindowLongCalls().empty());
  EXPECT_EQ(0u, probe().CoUninitializeCalls());
}

TEST_F(PluginInstanceTest, DestroyUndoesOnlyWhatWasDone) {
  ScopedInstance instance;  // no window, no script object
  browser().ClearCalls();
  probe().ClearLogs();
  NPSavedData* saved = static_cast<NPSavedData*>(kSentinel);
  EXPECT_EQ(NPERR_NO_ERROR, instance.End(&saved));
  EXPECT_EQ(kSentinel, saved) << "saved data written";
  EXPECT_TRUE(probe().WindowLongCalls().empty()) << "a window procedure put back";
  EXPECT_EQ(0u, browser().CountOf(HostFunction::ReleaseObject)) << "an object released";
  // S_FALSE counts as a successful initialisation, so it needs its CoUninitialize just as S_OK
  // does.
  EXPECT_EQ(1u, probe().CoUninitializeCalls()) << "after CoInitialize answered S_FALSE";
}

// Creates and ends an instance on a thread of its own, after `prepare` ran there.
struct ThreadOutcome {
  std::vector<HRESULT> coInitialize;
  uint32_t coUninitialize = 0;
  // Starts as a failure, so that a thread which never got to the last step cannot pass for S_OK.
  HRESULT multithreadedAfterwards = E_UNEXPECTED;
};

// Runs one instance from creation to end on a new thread, whose COM state starts empty, and
// reports what the module did with COM there. With `multithreaded` the thread first joins the
// multithreaded apartment, which conflicts with the mode CoInitialize asks for.
ThreadOutcome InstanceOnThread(bool multithreaded) {
  ThreadOutcome outcome;
  std::thread thread([&] {
    // In the other case S_FALSE is only a filler: the balancing call below looks at
    // `multithreaded` first.
    HRESULT own = multithreaded ? CoInitializeEx(nullptr, COINIT_MULTITHREADED) : S_FALSE;
    Host().Probe().ClearLogs();
    NPP_t npp{};
    if (NewInstance(&npp) == NPERR_NO_ERROR) Host().Functions().destroy(&npp, nullptr);
    // Both results are read before the test's own CoUninitialize, so they describe the module's
    // calls alone.
    outcome.coInitialize = Host().Probe().CoInitializeResults();
    outcome.coUninitialize = Host().Probe().CoUninitializeCalls();
    if (multithreaded && SUCCEEDED(own)) CoUninitialize();
    // S_OK only if the thread was left with no apartment at all.
    outcome.multithreadedAfterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A single-threaded apartment left behind makes the call above fail with RPC_E_CHANGED_MODE,
    // which must not be balanced; any success must be.
    if (SUCCEEDED(outcome.multithreadedAfterwards)) CoUninitialize();
  });
  // The thread writes to `outcome` by reference, so it has to be finished before the result is
  // returned.
  thread.join();
  return outcome;
}

TEST_F(PluginInstanceTest, FreshThreadIsInitialisedAndUninitialisedOnce) {
  ThreadOutcome outcome = InstanceOnThread(false);
  // S_OK and not S_FALSE, because this thread had no apartment before; on the test's own thread
  // the same call answers S_FALSE.
  EXPECT_EQ(std::vector<HRESULT>{S_OK}, outcome.coInitialize);
  EXPECT_EQ(1u, outcome.coUninitialize);
  EXPECT_EQ(S_OK, outcome.multithreadedAfterwards) << "the thread kept an apartment";
}

// Any refusal other than S_FALSE leaves nothing to balance. On a thread of
// its own, so that a wrong CoUninitialize cannot end the test's apartment.
TEST_F(PluginInstanceTest, RefusedCoInitializeIsNeverUninitialised) {
  for (HRESULT refusal : {E_OUTOFMEMORY, E_INVALIDARG, E_UNEXPECTED}) {
    // Set before the thread starts and lifted after it was joined, so the module's CoInitialize on
    // that thread is sure to meet the refusal and later rounds start without it.
    probe().failCoInitialize = refusal;
    ThreadOutcome outcome = InstanceOnThread(false);
    probe().failCoInitialize.reset();
    EXPECT_EQ(std::vector<HRESULT>{refusal}, outcome.coInitialize);
    EXPECT_EQ(0u, outcome.coUninitialize)
        << "CoUninitialize after CoInitialize answered 0x" << std::hex << refusal;
  }
}

TEST_F(PluginInstanceTest, MultithreadedThreadIsNotUninitialised) {
  ThreadOutcome outcome = InstanceOnThread(true);
  // CoInitialize asks for a single-threaded apartment, which COM refuses on a thread already in
  // the multithreaded one. The refusal adds nothing to the count, so a CoUninitialize by the
  // module would use up the thread's own initialisation.
  EXPECT_EQ(std::vector<HRESULT>{RPC_E_CHANGED_MODE}, outcome.coInitialize);
  EXPECT_EQ(0u, outcome.coUninitialize) << "CoUninitialize after a refused CoInitialize";
  EXPECT_EQ(S_OK, outcome.multithreadedAfterwards) << "the thread's apartment was unbalanced";
}

}  // namespace
}  // namespace npztest
