/*
 * Drives one plug-in instance as a host page would, and gives each test a known start and a
 * checked end. EmbeddedPlugin creates the instance in its constructor, fetches the scriptable
 * object on first use and sends calls through that object's class table. PluginTest::SetUp resets
 * the shared host, probe, page and control and then records the live counts. TearDown lifts the
 * faults, deletes the registry keys the test wrote and compares the counts with the recorded ones.
 */
#include "tests/support/plugin_test.h"

namespace npztest {

EmbeddedPlugin::EmbeddedPlugin(bool withWindow) {
  NPError result = Host().NewInstance(&instance_, withWindow);
  EXPECT_EQ(NPERR_NO_ERROR, result) << "NPP_New / NPP_SetWindow";
}

EmbeddedPlugin::EmbeddedPlugin(NppMemory memory) {
  NPError result = memory == NppMemory::FreedOnDestroy
                       ? Host().NewInstanceFreedOnDestroy(&instance_)
                       : Host().NewInstance(&instance_);
  EXPECT_EQ(NPERR_NO_ERROR, result) << "NPP_New / NPP_SetWindow";
}

// The instance ends before the host's reference to its object is released, so the object is still
// held while NPP_Destroy runs. A test that already called Destroy skips the first step.
EmbeddedPlugin::~EmbeddedPlugin() {
  if (!destroyed_) Destroy();
  if (object_) Host().Browser().ReleaseObject(object_);
}

// The object is fetched once and kept until the destructor, which gives back that one reference
// however many calls were made.
NPObject* EmbeddedPlugin::Object() {
  if (!object_) object_ = Host().ScriptableObject(&instance_);
  return object_;
}

// The flag is set before the call, so the destructor does not destroy the instance a second time
// even when NPP_Destroy reports an error. The object stays held and can still be used by the test.
void EmbeddedPlugin::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  EXPECT_EQ(NPERR_NO_ERROR, Host().Destroy(&instance_)) << "NPP_Destroy";
}

bool EmbeddedPlugin::HasMethod(const std::string& name) {
  NPObject* object = Object();
  return object->_class->hasMethod(object, Host().Browser().StringIdentifier(name));
}

bool EmbeddedPlugin::HasProperty(const std::string& name) {
  NPObject* object = Object();
  return object->_class->hasProperty(object, Host().Browser().StringIdentifier(name));
}

bool EmbeddedPlugin::Invoke(const std::string& name, ScriptValue* result, const NPVariant* args,
                            uint32_t argCount) {
  NPObject* object = Object();
  return object->_class->invoke(object, Host().Browser().StringIdentifier(name), args, argCount,
                                result->Out());
}

bool EmbeddedPlugin::InvokeDefault(ScriptValue* result, const NPVariant* args,
                                   uint32_t argCount) {
  NPObject* object = Object();
  return object->_class->invokeDefault(object, args, argCount, result->Out());
}

bool EmbeddedPlugin::GetProperty(const std::string& name, ScriptValue* result) {
  NPObject* object = Object();
  return object->_class->getProperty(object, Host().Browser().StringIdentifier(name),
                                     result->Out());
}

bool EmbeddedPlugin::SetProperty(const std::string& name, const NPVariant& value) {
  NPObject* object = Object();
  return object->_class->setProperty(object, Host().Browser().StringIdentifier(name), &value);
}

void PluginTest::SetUp() {
  faults().Clear();
  probe().ClearLogs();
  probe().openOverride = nullptr;
  probe().failCoCreateInstance.reset();
  probe().failCoInitialize.reset();
  probe().failWindowProcedure.reset();
  probe().leftBehind = nullptr;
  browser().ClearCalls();
  browser().duringCall = nullptr;
  page().SetHostname("example.test");
  page().Switches() = PageSwitches{};
  Control().Script() = ControlScript{};
  Control().ResetCounts();
  // The member initialisers of LiveCounts read the host's current numbers, so the empty braces
  // take a snapshot. It comes last so that whatever the resets above free or allocate is not
  // charged to the test.
  atStart_ = LiveCounts{};
}

namespace {

// Under Wine, once HKCU\Software\Wow6432Node exists (a test that writes the
// third place creates it), Wine redirects all of HKCU\Software for 32-bit
// programs for the rest of the run; 64-bit Windows has no such effect. The
// key goes again, so that the next test starts in a prefix like Windows.
void RemoveWineCurrentUserWow64Node() {
  // Wine's ntdll exports this function and the one in Windows does not, so on Windows the registry
  // is left alone.
  if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) return;
  HKEY software = nullptr;
  // KEY_WOW64_64KEY asks for the 64-bit view, so that a 32-bit program gets the real Software key
  // and not the redirected one.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                    &software) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteTreeA(software, "Wow6432Node");
  RegCloseKey(software);
}

}  // namespace

void PluginTest::TearDown() {
  // Faults and overrides end first, so that none is still in force during the clean-up and the
  // balance check.
  faults().Clear();
  probe().openOverride = nullptr;
  probe().failCoCreateInstance.reset();
  probe().failCoInitialize.reset();
  probe().failWindowProcedure.reset();
  browser().duringCall = nullptr;
  // The redirection goes first: while it lasts, the entries written below
  // the first root of HKCU before it began cannot be reached to be deleted.
  for (const auto& [hive, path] : createdKeys_) {
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test. One match is enough, because the whole node is deleted at once.
    if (hive == HKEY_CURRENT_USER && path.rfind("Software\\Wow6432Node\\", 0) == 0) {
      RemoveWineCurrentUserWow64Node();
      break;
    }
  }
  // Goes from the newest key to the oldest, because RegDeleteKeyA refuses a key that has subkeys:
  // after adding "a" and then "a\b", "a\b" must go first. Results are ignored, as a key may
  // already have gone with the Wow6432Node tree.
  for (auto it = createdKeys_.rbegin(); it != createdKeys_.rend(); ++it) {
    RegDeleteKeyA(it->first, it->second.c_str());
  }
  createdKeys_.clear();
  if (checkBalances) ExpectBalancedSince(atStart_, "at the end of the test");
}

// Heap blocks, host memory and host objects are compared with the earlier snapshot, since some may
// have been live before the test. BSTRs, registry keys and controls must be at zero. The checks do
// not stop at the first failure, so one run shows every imbalance.
void ExpectBalancedSince(const LiveCounts& before, const std::string& where) {
  PlatformProbe& probe = Host().Probe();
  FakeBrowser& browser = Host().Browser();
  EXPECT_EQ(before.heapBlocks, probe.LiveHeapBlocks()) << where << ": module heap blocks left";
  EXPECT_EQ(0u, probe.LiveModuleBstrs()) << where << ": BSTRs the module made and never freed";
  EXPECT_EQ(0u, probe.LiveHandedOutBstrs())
      << where << ": BSTRs the control handed out, never freed";
  EXPECT_EQ(0u, probe.StrayBstrFrees()) << where << ": BSTRs freed twice or not the module's";
  EXPECT_EQ(0u, probe.KeysLeftOpen()) << where << ": registry keys left open";
  EXPECT_EQ(before.hostAllocations, browser.LiveAllocations()) << where << ": host memory left";
  EXPECT_EQ(before.hostObjects, browser.LiveObjectCount()) << where << ": host objects left";
  EXPECT_EQ(0, Control().Counts().live) << where << ": companion controls left";
  for (const HeapFault& fault : probe.TakeHeapFaults()) {
    ADD_FAILURE() << where << ": module heap " << Describe(fault);
  }
  for (const HeapFault& fault : browser.TakeMemoryFaults()) {
    ADD_FAILURE() << where << ": host memory " << Describe(fault);
  }
  for (const HeapFault& fault : browser.TakeNppFaults()) {
    ADD_FAILURE() << where << ": a freed NPP: " << Describe(fault);
  }
  for (const HostCall& call : browser.TakeCallsForFreedNpps()) {
    ADD_FAILURE() << where << ": " << Describe(call) << " carried a freed NPP";
  }
}

// The name is appended directly, so root must end with a backslash. The path is recorded after the
// key was opened or created, and TearDown then deletes it, even if the key existed before the
// test.
void PluginTest::AddAllowEntry(HKEY hive, const std::string& root, const std::string& name) {
  std::string path = root + name;
  HKEY key = nullptr;
  LONG result = RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr);
  ASSERT_EQ(ERROR_SUCCESS, result) << "RegCreateKeyExA(" << HiveName(hive) << ", " << path << ")";
  RegCloseKey(key);
  createdKeys_.emplace_back(hive, path);
}

}  // namespace npztest
