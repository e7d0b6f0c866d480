// The end of an instance while the host still holds on: the order of the
// releases, host calls re-entered from inside them, what the object the host
// keeps does afterwards, and a real companion control in an apartment that
// really ends with the instance.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/host_window.h"
#include "host/import_hooks.h"
#include "tests/module_image.h"
#include "tests/support/plugin_test.h"
#include "tests/support/printing.h"

namespace npztest {
namespace {

// One log across the window, the host, the control and COM.
std::vector<std::string> g_log;
// Runs inside the plug-in's release of its object, before the reference is really given back; when
// empty, the release is only logged. It may capture a test's locals, so TeardownLog clears it as
// it ends.
std::function<void()> g_duringHostRelease;
// The hooks are plain functions with no context argument, so they find the functions they replaced
// through these globals.
void* g_originalSetWindowLong = nullptr;
void* g_originalCoUninitialize = nullptr;

// Names the two indexes teardown is expected to use and prints others as numbers, so an unexpected
// call shows up in the log. The call is then forwarded unchanged, and the window really changes.
LONG_PTR WINAPI LoggedSetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  g_log.push_back(index == GWLP_WNDPROC    ? "SetWindowLongPtrA(GWLP_WNDPROC)"
                  : index == GWLP_USERDATA ? "SetWindowLongPtrA(GWLP_USERDATA)"
                                          : "SetWindowLongPtrA(" + std::to_string(index) + ")");
  using Function = LONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
  return reinterpret_cast<Function>(g_originalSetWindowLong)(window, index, value);
}

void WINAPI LoggedCoUninitialize() {
  // The count is read before the original runs, so the entry tells whether the control had already
  // gone when the apartment was about to end.
  g_log.push_back("CoUninitialize (controls live: " + std::to_string(Control().Counts().live) +
                  ")");
  using Function = void(WINAPI*)();
  reinterpret_cast<Function>(g_originalCoUninitialize)();
}

// Logs first, then runs the callback, then releases, so the callback runs while this reference
// still stands. It forwards through the browser's own table; going through the patched copy would
// call this function again without end.
void NP_CALLBACK LoggedReleaseObject(NPObject* object) {
  g_log.push_back("NPN_ReleaseObject");
  if (g_duringHostRelease) g_duringHostRelease();
  Host().Browser().HostTable()->releaseobject(object);
}

// Puts the loggers between the module and the window, COM, the host's
// release and the control double's, while it lives.
class TeardownLog {
 public:
  TeardownLog()
      : setWindowLong_(Host().Library().Module(), "USER32.dll", kWindowLongImport,
                       reinterpret_cast<void*>(&LoggedSetWindowLongPtrA)),
        coUninitialize_(Host().Library().Module(), "ole32.dll", "CoUninitialize",
                        reinterpret_cast<void*>(&LoggedCoUninitialize)) {
    // The log is shared by the whole program, so it is emptied here to hold only what happens
    // during this object's life.
    g_log.clear();
    g_originalSetWindowLong = setWindowLong_.Original();
    g_originalCoUninitialize = coUninitialize_.Original();
    Control().Script().onRelease = [] { g_log.push_back("control Release"); };
    // Only the release entry of the copy is replaced; the other host functions remain the
    // browser's. The copy is a member, so it stays valid for as long as the plug-in is initialised
    // with it.
    table_ = *Host().Browser().HostTable();
    table_.releaseobject = LoggedReleaseObject;
    EXPECT_EQ(NPERR_NO_ERROR, Host().Library().Initialize(&table_));
  }
  // Handing the browser's table back happens in the destructor's body, before the members go, so
  // the plug-in is moved off table_ while table_ still exists.
  ~TeardownLog() {
    Control().Script().onRelease = nullptr;
    g_duringHostRelease = nullptr;
    EXPECT_EQ(NPERR_NO_ERROR, Host().Library().Initialize(Host().Browser().HostTable()));
  }
  // An import that was not patched would leave its entries out of the log, which would look like a
  // fault in the order; tests therefore assert this before they destroy anything.
  bool Installed() const { return setWindowLong_.Installed() && coUninitialize_.Installed(); }

 private:
  ImportPatch setWindowLong_;
  ImportPatch coUninitialize_;
  NPNetscapeFuncs table_;
};

class TeardownTest : public PluginTest {
 protected:
  NPPluginFuncs& Plugin() { return host().Functions(); }
};

// Runs the same teardown twice, with the host's reference still held and with it already given
// back. Both must log the same five steps, so the order may not depend on who holds the last
// reference to the object.
TEST_F(TeardownTest, WindowBackThenControlThenObjectThenCom) {
  for (bool hostKeepsObject : {true, false}) {
    const char* which = hostKeepsObject ? "host keeps its reference" : "host let go first";
    HostInstance instance;
    ASSERT_EQ(NPERR_NO_ERROR, host().NewInstance(&instance)) << which;
    NPObject* object = host().ScriptableObject(&instance);
    ASSERT_NE(nullptr, object) << which;
    // Done before the loggers are installed, so the NPN_ReleaseObject found in the log is the
    // plug-in's own and not this one.
    if (!hostKeepsObject) browser().ReleaseObject(object);
    std::vector<std::string> log;
    {
      TeardownLog logging;
      ASSERT_TRUE(logging.Installed());
      EXPECT_EQ(NPERR_NO_ERROR, host().Destroy(&instance)) << which;
      // Copied while the hooks are still in place, so nothing that the loggers' destructor sets
      // off can get into the compared list.
      log = g_log;
    }
    // The control's release has to come before CoUninitialize: ending the last apartment lets COM
    // unload in-process servers, and a later Release could then jump into code that is gone.
    const std::vector<std::string> expected = {
        "SetWindowLongPtrA(GWLP_WNDPROC)", "SetWindowLongPtrA(GWLP_USERDATA)", "control Release",
        "NPN_ReleaseObject", "CoUninitialize (controls live: 0)"};
    EXPECT_EQ(expected, log) << which << ": " << Joined(log);
    // The object outlived its instance on this pass; giving the reference back now restores the
    // balances that the fixture checks at the end.
    if (hostKeepsObject) browser().ReleaseObject(object);
  }
}

// What the host's object does once its instance has ended: as an object
// without a control, making no host call for the ended NPP.
TEST_F(TeardownTest, ObjectKeptPastItsInstanceReachesNeitherControlNorEndedInstance) {
  // With an entry present, the refusals below cannot be put down to an empty allow list.
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  EmbeddedPlugin plugin;
  NPObject* object = plugin.Object();
  ASSERT_NE(nullptr, object);
  // Read before the instance ends, and used afterwards only as a value to compare with the NPP
  // that each logged host call carried.
  const NPP ended = plugin.Npp();
  plugin.Destroy();
  ASSERT_TRUE(browser().IsLiveObject(object));

  const std::string stamp = "1700000000";
  const NPVariant stampValue = StringVariant(stamp);
  // Untouched and Void are different outcomes: in the first the plug-in wrote nothing to the
  // result, in the second it stored a void value there.
  enum class Result { Untouched, Void, String };
  struct Case {
    const char* what;
    std::function<bool(ScriptValue*)> call;
    bool answer;
    Result result;
    // The exact calls expected, in order; empty means the host must not be called at all. The
    // default call's 20 bytes are the 19 characters of kbt_default_invoked and one byte more.
    std::vector<std::string> hostCalls;
  } cases[] = {
      {"ciraw", [&](ScriptValue* r) { return plugin.Invoke("ciraw", r); }, false,
       Result::Untouched, {}},
      {"ciraw2", [&](ScriptValue* r) { return plugin.Invoke("ciraw2", r); }, false,
       Result::Untouched, {}},
      {"getHardVersion", [&](ScriptValue* r) { return plugin.Invoke("getHardVersion", r); },
       false, Result::Untouched, {}},
      {"timestamp read", [&](ScriptValue* r) { return plugin.GetProperty("timestamp", r); }, true,
       Result::Void, {}},
      {"timestamp write", [&](ScriptValue*) { return plugin.SetProperty("timestamp", stampValue); },
       false, Result::Untouched, {}},
      {"default call", [&](ScriptValue* r) { return plugin.InvokeDefault(r); }, true,
       Result::String, {"NPN_MemAlloc(20)"}},
  };
  for (const Case& c : cases) {
    // All three logs start empty for each case, so a failure names the call that caused it and not
    // an earlier one.
    browser().ClearCalls();
    Control().ResetCounts();
    probe().ClearLogs();
    ScriptValue result;
    EXPECT_EQ(c.answer, c.call(&result)) << c.what;
    switch (c.result) {
      case Result::Untouched:
        EXPECT_TRUE(result.Untouched()) << c.what << ": " << DescribeVariant(result.Get());
        break;
      case Result::Void:
        EXPECT_EQ(NPVariantType_Void, result.Get().type)
            << c.what << ": " << DescribeVariant(result.Get());
        break;
      case Result::String:
        EXPECT_EQ("kbt_default_invoked", result.Bytes())
            << c.what << ": " << DescribeVariant(result.Get());
        break;
    }
    EXPECT_EQ(c.hostCalls, Described(browser().Calls()))
        << c.what << ": " << Joined(Described(browser().Calls()));
    // The comparison above works on descriptions; this one looks at the NPP itself, so a call with
    // the expected text still fails if it carries the ended instance.
    for (const HostCall& call : browser().Calls()) {
      EXPECT_NE(ended, call.npp) << c.what << ": " << Describe(call) << " for the ended instance";
    }
    const ControlCounts& counts = controlCounts();
    // References are summed along with the calls, so even an AddRef paired with a Release, which
    // leaves the control's balance unchanged, fails the case.
    EXPECT_EQ(0, counts.ciraw + counts.ciraw2 + counts.getHardVersion + counts.getTimestamp +
                     counts.putTimestamp + counts.addRef + counts.release)
        << c.what << ": the control was reached";
    EXPECT_TRUE(probe().Opens().empty()) << c.what << ": the allow list was read";
  }
}

// A host may call back into the plug-in from inside the releases teardown
// makes. Each such call must find no record: nothing subclassed, created or
// destroyed twice.
TEST_F(TeardownTest, CallsReenteredDuringTeardownFindNoRecord) {
  enum class From { HostRelease, ControlRelease };
  // The two entry points lie at different stages: the control is released first, the object after
  // it. The record must be out of reach at both.
  for (From from : {From::HostRelease, From::ControlRelease}) {
    const char* where =
        from == From::HostRelease ? "from NPN_ReleaseObject" : "from the control's Release";
    EmbeddedPlugin plugin;
    ASSERT_NE(nullptr, plugin.Object()) << where;
    // A window the plug-in has not seen before, so a subclassing by the re-entered call shows as a
    // changed procedure or as user data that is no longer zero.
    HostWindow late;
    struct Reentered {
      bool ran = false;
      // Starts at 1 and not at null, so the later check for null passes only if pdata was really
      // read as null.
      void* pdata = reinterpret_cast<void*>(1);
      // No call has run while these hold -1; since NPERR_NO_ERROR is 0, a skipped call cannot pass
      // for a successful one.
      NPError setWindow = -1, scriptable = -1, name = -1, destroy = -1;
      // The value 1 lets the test tell an output left alone from one that was overwritten with
      // null.
      NPObject* object = reinterpret_cast<NPObject*>(1);
      size_t windowCalls = 0, createCalls = 0;
    } reentered;
    auto reenter = [&] {
      // The releases may come more than once, and the calls below include a nested destroy; the
      // flag, set before any of them, keeps this from recursing and from overwriting the first
      // results.
      if (reentered.ran) return;
      reentered.ran = true;
      NPP npp = plugin.Npp();
      reentered.pdata = npp->pdata;
      // The outer teardown has already restored its own window by now, so the log is not empty.
      // Only the growth counts: with 4 calls before and 4 after, the re-entered calls made 0.
      const size_t windowCallsBefore = probe().WindowLongCalls().size();
      const size_t createsBefore = browser().CountOf(HostFunction::CreateObject);
      NPWindow description{};
      description.window = late.Handle();
      description.type = 1;
      reentered.setWindow = Plugin().setwindow(npp, &description);
      reentered.scriptable =
          Plugin().getvalue(npp, NPPVpluginScriptableNPObject, &reentered.object);
      const char* name = nullptr;
      reentered.name = Plugin().getvalue(npp, NPPVpluginNameString, &name);
      // Destroying from inside the destroy is the call most likely to release things twice. It
      // must report success and do nothing, while the other entry points answer with a generic
      // error.
      reentered.destroy = Plugin().destroy(npp, nullptr);
      reentered.windowCalls = probe().WindowLongCalls().size() - windowCallsBefore;
      reentered.createCalls = browser().CountOf(HostFunction::CreateObject) - createsBefore;
    };
    {
      TeardownLog logging;
      if (from == From::HostRelease) {
        g_duringHostRelease = reenter;
      } else {
        // Has to follow the construction of TeardownLog, whose constructor installs its own
        // onRelease and would replace this one.
        Control().Script().onRelease = reenter;
      }
      plugin.Destroy();
    }
    ASSERT_TRUE(reentered.ran) << where;
    // Shows that the instance's record is detached from the NPP before the first release is made,
    // which is what makes the re-entered calls find none.
    EXPECT_EQ(nullptr, reentered.pdata) << where << ": pdata while tearing down";
    EXPECT_EQ(NPERR_GENERIC_ERROR, reentered.setWindow) << where << ": NPP_SetWindow";
    EXPECT_EQ(NPERR_GENERIC_ERROR, reentered.scriptable) << where << ": NPP_GetValue(object)";
    // A failing query must leave the caller's output as it was, not clear it.
    EXPECT_EQ(reinterpret_cast<NPObject*>(1), reentered.object) << where << ": object written";
    EXPECT_EQ(NPERR_GENERIC_ERROR, reentered.name) << where << ": NPP_GetValue(name)";
    EXPECT_EQ(NPERR_NO_ERROR, reentered.destroy) << where << ": NPP_Destroy inside NPP_Destroy";
    EXPECT_EQ(0u, reentered.windowCalls) << where << ": SetWindowLongPtrA calls";
    EXPECT_EQ(0u, reentered.createCalls) << where << ": NPN_CreateObject calls";
    EXPECT_EQ(HostWindow::OriginalProcedure(), late.CurrentProcedure()) << where;
    EXPECT_EQ(0, late.UserData()) << where;
    EXPECT_EQ(nullptr, plugin.Npp()->pdata) << where << ": pdata after NPP_Destroy";

    // One more destroy, now that teardown is over. It may not touch the host, the window or COM: a
    // second CoUninitialize would take away an initialisation that belongs to someone else on this
    // thread.
    browser().ClearCalls();
    probe().ClearLogs();
    EXPECT_EQ(NPERR_NO_ERROR, Plugin().destroy(plugin.Npp(), nullptr)) << where << ": again";
    EXPECT_TRUE(browser().Calls().empty()) << where << ": " << Joined(Described(browser().Calls()));
    EXPECT_TRUE(probe().WindowLongCalls().empty()) << where;
    EXPECT_EQ(0u, probe().CoUninitializeCalls()) << where;
  }
}

// Script that calls the object from inside the control's own Release, as
// teardown drops it: the object answers as one without a control, asks the
// host nothing for the ending instance and never reaches the control.
TEST_F(TeardownTest, ScriptFromTheControlsReleaseFindsNoControl) {
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  EmbeddedPlugin plugin;
  ASSERT_NE(nullptr, plugin.Object());
  const std::string stamp = "1700000000";
  // What one call did, recorded inside the control's Release and judged only after teardown has
  // returned, so a failed check does not cut the remaining calls short.
  struct Seen {
    const char* what;
    bool answer;
    NPVariantType type;
    bool untouched;
    std::vector<std::string> hostCalls;
    // Counts script-facing calls only; AddRef and Release are left out because a release is under
    // way while this is measured.
    int controlCalls;
    size_t opens;
  };
  std::vector<Seen> seen;
  bool ran = false;
  // The lambda refers to locals of this test, so it is taken out again straight after the destroy.
  // The flag makes the calls run on the first release only.
  Control().Script().onRelease = [&] {
    if (ran) return;
    ran = true;
    struct Call {
      const char* what;
      std::function<bool(ScriptValue*)> call;
    } calls[] = {
        {"ciraw", [&](ScriptValue* r) { return plugin.Invoke("ciraw", r); }},
        {"ciraw2", [&](ScriptValue* r) { return plugin.Invoke("ciraw2", r); }},
        {"getHardVersion", [&](ScriptValue* r) { return plugin.Invoke("getHardVersion", r); }},
        {"timestamp read", [&](ScriptValue* r) { return plugin.GetProperty("timestamp", r); }},
        {"timestamp write",
         [&](ScriptValue*) { return plugin.SetProperty("timestamp", StringVariant(stamp)); }},
    };
    for (const Call& c : calls) {
      const size_t callsBefore = browser().Calls().size();
      const size_t opensBefore = probe().Opens().size();
      // A copy on purpose: controlCounts() returns a reference to the running counters, and
      // subtracting that from itself would give 0 whatever the call did.
      const ControlCounts counts = controlCounts();
      ScriptValue result;
      const bool answer = c.call(&result);
      // Takes the tail of the log. If it held 7 calls before and 9 after, this copies the entries
      // at index 7 and 8.
      std::vector<HostCall> made(browser().Calls().begin() + callsBefore, browser().Calls().end());
      const ControlCounts& now = controlCounts();
      const int controlCalls = now.ciraw + now.ciraw2 + now.getHardVersion + now.getTimestamp +
                               now.putTimestamp - counts.ciraw - counts.ciraw2 -
                               counts.getHardVersion - counts.getTimestamp - counts.putTimestamp;
      seen.push_back({c.what, answer, result.Get().type, result.Untouched(), Described(made),
                      controlCalls, probe().Opens().size() - opensBefore});
    }
  };
  plugin.Destroy();
  Control().Script().onRelease = nullptr;
  ASSERT_TRUE(ran) << "the control was not released";
  // In the order of the calls above. Reading timestamp is the one that succeeds, with a void
  // value; the others answer false and leave the result alone.
  struct Expected {
    bool answer;
    bool untouched;
    NPVariantType type;  // when not untouched
  } expected[] = {
      {false, true, NPVariantType_Void}, {false, true, NPVariantType_Void},
      {false, true, NPVariantType_Void}, {true, false, NPVariantType_Void},
      {false, true, NPVariantType_Void},
  };
  // Must stop the test on a mismatch, because the loop uses the index into seen for the five
  // expected rows as well.
  ASSERT_EQ(5u, seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    EXPECT_EQ(expected[i].answer, s.answer) << s.what;
    EXPECT_EQ(expected[i].untouched, s.untouched) << s.what;
    if (!expected[i].untouched) EXPECT_EQ(expected[i].type, s.type) << s.what;
    EXPECT_TRUE(s.hostCalls.empty()) << s.what << ": " << Joined(s.hostCalls);
    EXPECT_EQ(0, s.controlCalls) << s.what << ": the control was called";
    EXPECT_EQ(0u, s.opens) << s.what << ": the allow list was read";
  }
}

// ---------------------------------------------------------------- a real control

// The demo control, registered in the test prefix for this test only; it is
// found through the registry on threads where the double is not registered.
class DemoServerRegistration {
 public:
  // Only S_OK counts as registered; a missing file or export gives an error code instead, and the
  // destructor then has nothing to undo.
  DemoServerRegistration() : path_(ExecutableDirectory() + L"zomtridemo.dll") {
    registered_ = Call("DllRegisterServer") == S_OK;
  }
  ~DemoServerRegistration() {
    if (registered_) Call("DllUnregisterServer");
  }
  bool Registered() const { return registered_; }

 private:
  // Loads the server for this one call and lets it go again, so that registering leaves no module
  // reference behind. The tests later take the server's presence in the process as a sign that COM
  // still has it loaded.
  HRESULT Call(const char* name) {
    HMODULE server = LoadLibraryW(path_.c_str());
    if (!server) return HRESULT_FROM_WIN32(GetLastError());
    using Export = HRESULT(STDAPICALLTYPE*)();
    auto function = reinterpret_cast<Export>(GetProcAddress(server, name));
    HRESULT result = function ? function() : E_NOINTERFACE;
    FreeLibrary(server);
    return result;
  }

  std::wstring path_;
  bool registered_ = false;
};

// Watches a real control's Release through its vtable slot, and the module's
// CoUninitialize through its import table. The slot is put back before COM
// may unload the server's code, and taken again if the code is still there.
struct RealControlWatch {
  std::vector<std::string> log;
  // One entry per CoUninitialize the module makes, so comparing with a single S_OK also checks
  // that there was exactly one.
  std::vector<HRESULT> canUnloadAtCoUninitialize;
  // Kept apart from the patch so the same slot can be patched again after it was restored. It
  // points into the server's memory and is usable only while the server is loaded.
  void** releaseSlot = nullptr;
  SlotPatch release;
  ImportPatch coUninitialize;
};
// Set before the test's thread starts and cleared after it is joined, so the hooks can use it
// without a lock.
RealControlWatch* g_watch = nullptr;

// Takes no reference on the module: null means the server is not loaded, and asking does not keep
// it loaded.
HMODULE DemoServer() { return GetModuleHandleW(L"zomtridemo.dll"); }

ULONG STDMETHODCALLTYPE WatchedRelease(IUnknown* self) {
  g_watch->log.push_back("control Release");
  using Release = ULONG(STDMETHODCALLTYPE*)(IUnknown*);
  return reinterpret_cast<Release>(g_watch->release.Original())(self);
}

// The order matters. The server is asked whether it can unload while its code is surely still
// there, the slot is restored next, and only then does the apartment end, since afterwards the
// slot's memory may be unmapped.
void WINAPI WatchedCoUninitialize() {
  g_watch->log.push_back("CoUninitialize");
  HMODULE server = DemoServer();
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = server ? reinterpret_cast<CanUnload>(GetProcAddress(server, "DllCanUnloadNow"))
                          : nullptr;
  // E_FAIL stands for a server that is not loaded or lacks the export, so neither case can be
  // mistaken for S_OK.
  g_watch->canUnloadAtCoUninitialize.push_back(canUnload ? canUnload() : E_FAIL);
  g_watch->release.Restore();
  using Function = void(WINAPI*)();
  reinterpret_cast<Function>(g_watch->coUninitialize.Original())();
  // With the hook back in place, a Release that comes after the apartment has ended is still
  // logged, and then breaks the expected order.
  if (DemoServer()) {
    g_watch->release = SlotPatch(g_watch->releaseSlot, reinterpret_cast<void*>(&WatchedRelease));
  }
}

TEST_F(TeardownTest, RealControlIsReleasedOnceBeforeTheApartmentEnds) {
  DemoServerRegistration server;
  ASSERT_TRUE(server.Registered()) << "DllRegisterServer of zomtridemo.dll";
  RealControlWatch watch;
  g_watch = &watch;
  struct {
    NPError created = -1, destroyed = -1;
    std::vector<HRESULT> coInitialize;
    std::vector<ComCreation> creations;
    bool controlInServer = false;
    bool hostObject = false;
    HRESULT afterwards = E_UNEXPECTED;  // S_OK only if no apartment was left
  } seen;
  // A new thread has no apartment yet, so the instance's CoInitialize is the first there and its
  // CoUninitialize really ends it. On the main thread the test program holds an initialisation of
  // its own. Results are carried out in seen and asserted after the join.
  std::thread thread([&] {
    probe().ClearLogs();
    HostInstance instance;
    seen.created = host().NewInstance(&instance);
    if (seen.created != NPERR_NO_ERROR) return;
    NPObject* object = host().ScriptableObject(&instance);
    seen.hostObject = object != nullptr;
    seen.coInitialize = probe().CoInitializeResults();
    seen.creations = probe().CoCreations();
    void* control = seen.creations.empty() ? nullptr : seen.creations[0].written;
    if (control && DemoServer()) {
      // A COM object starts with a pointer to its vtable, whose first three slots are
      // QueryInterface, AddRef and Release, so index 2 is Release. An address inside the server's
      // image shows that the control is the real one and not the double.
      void** vtable = *static_cast<void***>(control);
      seen.controlInServer = ImageOf(DemoServer()).Contains(vtable[2]);
      watch.releaseSlot = &vtable[2];
      watch.release = SlotPatch(watch.releaseSlot, reinterpret_cast<void*>(&WatchedRelease));
    }
    // Installed after the instance was created, so the watch covers its teardown and not its
    // start.
    watch.coUninitialize = ImportPatch(host().Library().Module(), "ole32.dll", "CoUninitialize",
                                       reinterpret_cast<void*>(&WatchedCoUninitialize));
    seen.destroyed = host().Destroy(&instance);
    watch.log.push_back("NPP_Destroy returned");
    // The host lets go of the object only now, as browsers commonly do.
    if (object) browser().ReleaseObject(object);
    watch.log.push_back("host let go");
    watch.coUninitialize.Restore();
    // If the server has been unloaded, the slot went with it and writing there would fault.
    if (DemoServer()) watch.release.Restore();
    // Asks for the other kind of apartment than CoInitialize makes. A leftover single-threaded one
    // gives RPC_E_CHANGED_MODE and a leftover multithreaded one S_FALSE, so S_OK means the thread
    // had none. Both success codes need the matching CoUninitialize.
    seen.afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(seen.afterwards)) CoUninitialize();
  });
  thread.join();
  g_watch = nullptr;

  ASSERT_EQ(NPERR_NO_ERROR, seen.created);
  EXPECT_EQ(std::vector<HRESULT>{S_OK}, seen.coInitialize) << "the thread's first CoInitialize";
  ASSERT_EQ(1u, seen.creations.size());
  EXPECT_EQ(S_OK, seen.creations[0].result) << "CoCreateInstance of the demo control";
  EXPECT_TRUE(seen.hostObject);
  EXPECT_TRUE(seen.controlInServer) << "the control is not the demo server's";
  EXPECT_EQ(NPERR_NO_ERROR, seen.destroyed);
  EXPECT_EQ(S_OK, seen.afterwards) << "the thread kept an apartment after NPP_Destroy";
  // The single "control Release" matters as much as its place: a second one, early or late, would
  // lengthen the list.
  const std::vector<std::string> expected = {"control Release", "CoUninitialize",
                                             "NPP_Destroy returned", "host let go"};
  EXPECT_EQ(expected, watch.log) << Joined(watch.log);
  EXPECT_EQ(std::vector<HRESULT>{S_OK}, watch.canUnloadAtCoUninitialize)
      << "DllCanUnloadNow of the server as its apartment ended";
}

// The demo control with an instance the host ends from inside a host call of
// ciraw (its page lookup) and whose NPP it frees at once: the call answers
// false, and the control goes once the call is over, before its apartment.
struct EndDuringCallWatch {
  // Host calls, the end of COM and the test's own marks go into one list, so their order relative
  // to each other can be compared.
  std::vector<std::string> log;
  std::vector<HRESULT> canUnloadAtCoUninitialize;
  ImportPatch coUninitialize;
};
EndDuringCallWatch* g_endWatch = nullptr;

// S_FALSE while the server has a live object, S_OK once it has none.
HRESULT DemoServerCanUnload() {
  HMODULE server = DemoServer();
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = server ? reinterpret_cast<CanUnload>(GetProcAddress(server, "DllCanUnloadNow"))
                          : nullptr;
  return canUnload ? canUnload() : E_FAIL;
}

// Asks before the original runs, because the server may be unloaded by it. S_OK here means that
// the control was already gone when its apartment ended.
void WINAPI EndWatchCoUninitialize() {
  g_endWatch->canUnloadAtCoUninitialize.push_back(DemoServerCanUnload());
  g_endWatch->log.push_back("CoUninitialize");
  using Function = void(WINAPI*)();
  reinterpret_cast<Function>(g_endWatch->coUninitialize.Original())();
}

TEST_F(TeardownTest, RealControlOutlivesACallDuringWhichItsInstanceEnds) {
  DemoServerRegistration server;
  ASSERT_TRUE(server.Registered()) << "DllRegisterServer of zomtridemo.dll";
  AddAllowEntry(HKEY_CURRENT_USER, kAllowListRoot, "example.test");
  EndDuringCallWatch watch;
  g_endWatch = &watch;
  struct {
    NPError created = -1;
    // These start at the opposite of what is expected, so a thread that returns early cannot make
    // the checks pass.
    bool controlInServer = false, answer = true, untouched = false;
    std::vector<HostCall> freedNppCalls;
    HRESULT canUnloadAtDestroy = E_UNEXPECTED;
    HRESULT afterwards = E_UNEXPECTED;
  } seen;
  std::thread thread([&] {
    probe().ClearLogs();
    HostInstance instance;
    seen.created = host().NewInstanceFreedOnDestroy(&instance);
    if (seen.created != NPERR_NO_ERROR) return;
    NPObject* object = host().ScriptableObject(&instance);
    if (!object) return;
    const std::vector<ComCreation>& creations = probe().CoCreations();
    void* control = creations.empty() ? nullptr : creations[0].written;
    if (control && DemoServer()) {
      void** vtable = *static_cast<void***>(control);
      seen.controlInServer = ImageOf(DemoServer()).Contains(vtable[2]);
    }
    watch.coUninitialize = ImportPatch(host().Library().Module(), "ole32.dll", "CoUninitialize",
                                       reinterpret_cast<void*>(&EndWatchCoUninitialize));
    bool ended = false;
    // Each host call is logged before anything else happens, so the lookup appears ahead of the
    // teardown it sets off.
    browser().duringCall = [&](const HostCall& call) {
      watch.log.push_back(Describe(call));
      if (ended || call.function != HostFunction::GetValue) return;
      // Set before the destroy, because host calls made by the teardown come back into this
      // callback; they are then logged but do not end the instance again.
      ended = true;
      host().Destroy(&instance);  // frees the NPP as it returns
      watch.log.push_back("NPP_Destroy returned");
      // Read between the end of NPP_Destroy and the return of ciraw, the moment when the control
      // must still be alive because the call is running inside it or will return to it.
      seen.canUnloadAtDestroy = DemoServerCanUnload();
    };
    ScriptValue result;
    seen.answer = object->_class->invoke(object, browser().StringIdentifier("ciraw"), nullptr, 0,
                                         result.Out());
    // Cleared before the host gives up its own reference below, so that release stays out of the
    // log and the lambda does not outlive the locals it refers to.
    browser().duringCall = nullptr;
    seen.untouched = result.Untouched();
    watch.log.push_back("invoke returned");
    seen.freedNppCalls = browser().TakeCallsForFreedNpps();
    browser().ReleaseObject(object);
    watch.coUninitialize.Restore();
    seen.afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(seen.afterwards)) CoUninitialize();
  });
  thread.join();
  g_endWatch = nullptr;

  ASSERT_EQ(NPERR_NO_ERROR, seen.created);
  EXPECT_TRUE(seen.controlInServer) << "the control is not the demo server's";
  EXPECT_FALSE(seen.answer) << "ciraw of an ended instance";
  EXPECT_TRUE(seen.untouched);
  // S_FALSE means the server still has a live object. S_OK here would mean that teardown had
  // released the control underneath the running call.
  EXPECT_EQ(S_FALSE, seen.canUnloadAtDestroy)
      << "DllCanUnloadNow as NPP_Destroy returned: the control went under the call";
  for (const HostCall& call : seen.freedNppCalls) {
    ADD_FAILURE() << Describe(call) << " carried the freed NPP";
  }
  // The window object the lookup received goes back; then, as the call
  // returns, the instance's reference; COM ends last.
  const std::vector<std::string> expected = {
      "NPN_GetValue(15)", "NPP_Destroy returned", "NPN_ReleaseObject", "NPN_ReleaseObject",
      "CoUninitialize", "invoke returned"};
  // CoUninitialize stands between "NPP_Destroy returned" and "invoke returned": the destroy leaves
  // the last releases to the call, which finishes them before it answers its caller.
  EXPECT_EQ(expected, watch.log) << Joined(watch.log);
  EXPECT_EQ(std::vector<HRESULT>{S_OK}, watch.canUnloadAtCoUninitialize)
      << "DllCanUnloadNow of the server as its apartment ended: the control was still live";
  EXPECT_EQ(S_OK, seen.afterwards) << "the thread kept an apartment after NPP_Destroy";
}

}  // namespace
}  // namespace npztest
