// The fixture every plug-in test starts from: the built npzomtri.dll loaded
// once per test program into a fake browser, its imports hooked, tables
// exchanged, and a companion control double registered. Each test starts
// with empty logs, a default page and control script, no injected faults and
// an empty allow list (the test main clears it), and must end with every
// balance back where it started and no fault found on the guarded heaps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/allocation_faults.h"
#include "host/control_double.h"
#include "host/plugin_host.h"
#include "host/script_value.h"
#include "tests/support/allow_list_paths.h"

namespace npztest {

using namespace npzhost;

// The process-wide session, set up by the test main before any test runs.
PluginHost& Host();
ControlDoubleRegistration& Control();

// One plug-in instance with a window and its scriptable object, as a page
// with one embedding element has; torn down in the browser's order.
class EmbeddedPlugin {
 public:
  explicit EmbeddedPlugin(bool withWindow = true);
  // With `freedOnDestroy`, the NPP is the browser's and freed as soon as
  // NPP_Destroy returns (PluginHost::NewInstanceFreedOnDestroy).
  enum class NppMemory { Held, FreedOnDestroy };
  explicit EmbeddedPlugin(NppMemory memory);
  ~EmbeddedPlugin();
  EmbeddedPlugin(const EmbeddedPlugin&) = delete;
  EmbeddedPlugin& operator=(const EmbeddedPlugin&) = delete;

  HostInstance& Instance() { return instance_; }
  NPP Npp() { return instance_.Npp(); }
  // The host's reference, taken on first use.
  NPObject* Object();

  // Script's view of the object, through its class table.
  bool HasMethod(const std::string& name);
  bool HasProperty(const std::string& name);
  bool Invoke(const std::string& name, ScriptValue* result, const NPVariant* args = nullptr,
              uint32_t argCount = 0);
  bool InvokeDefault(ScriptValue* result, const NPVariant* args = nullptr, uint32_t argCount = 0);
  bool GetProperty(const std::string& name, ScriptValue* result);
  bool SetProperty(const std::string& name, const NPVariant& value);

  // Ends the instance now (the destructor then only drops the host reference).
  void Destroy();
  // The browser freed the object itself (FakeBrowser::InvalidateObjectsOf):
  // the host's reference went with it and is not released again.
  void ObjectFreedByBrowser() { object_ = nullptr; }

 private:
  HostInstance instance_;
  NPObject* object_ = nullptr;
  bool destroyed_ = false;
};

// What is live now, and a check that everything made since was given back:
// run after every test, and inside tests that loop over many cases so that a
// leak is caught at the case that made it.
struct LiveCounts {
  size_t heapBlocks = Host().Probe().LiveHeapBlocks();
  size_t hostAllocations = Host().Browser().LiveAllocations();
  size_t hostObjects = Host().Browser().LiveObjectCount();
};
void ExpectBalancedSince(const LiveCounts& before, const std::string& where);

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  PluginHost& host() { return Host(); }
  FakeBrowser& browser() { return Host().Browser(); }
  PlatformProbe& probe() { return Host().Probe(); }
  PageModel& page() { return Host().Browser().Page(); }
  ControlScript& control() { return Control().Script(); }
  ControlCounts& controlCounts() { return Control().Counts(); }
  AllocationFaults& faults() { return AllocationFaults::Instance(); }
  NPIdentifier Id(const std::string& name) { return browser().StringIdentifier(name); }

  // Allow-list entries the test created, removed again in TearDown.
  void AddAllowEntry(HKEY hive, const std::string& root, const std::string& name);

  // Set to false by tests that deliberately leave something live.
  bool checkBalances = true;

 private:
  LiveCounts atStart_;
  std::vector<std::pair<HKEY, std::string>> createdKeys_;
};

}  // namespace npztest
