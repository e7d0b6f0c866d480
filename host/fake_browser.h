// A fake NPAPI browser with real npruntime semantics: one identifier per
// string (distinct from integer identifiers), reference-counted objects that
// are deallocated at zero, accounted host memory, and variant release. Every
// call that arrives through its function table is recorded; its own internal
// work (the page answering a property read, say) is not.
//
// Host entries carry no context, so one browser is current at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/guarded_heap.h"
#include "host/host_calls.h"
#include "host/page_model.h"
#include "npapi/npfunctions.h"

namespace npzhost {

// A host table longer than the 172 bytes a plug-in requires, as newer hosts have.
struct ExtendedHostTable {
  NPNetscapeFuncs funcs;
  void* later[12];
};

class FakeBrowser {
 public:
  FakeBrowser();
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  static FakeBrowser* Current();

  // The table to hand to NP_Initialize: size 172, or longer with `extended`.
  NPNetscapeFuncs* HostTable(bool extended = false);

  PageModel& Page() { return *page_; }

  // --- npruntime, as the browser itself uses it (not recorded) ---
  NPIdentifier StringIdentifier(const std::string& name);
  NPIdentifier IntIdentifier(int32_t value);
  bool IsStringIdentifier(NPIdentifier identifier) const;
  std::string IdentifierName(NPIdentifier identifier) const;
  int32_t IntFromIdentifier(NPIdentifier identifier) const;
  NPObject* CreateObject(NPP npp, NPClass* objectClass);
  NPObject* RetainObject(NPObject* object);
  void ReleaseObject(NPObject* object);
  void ReleaseVariantValue(NPVariant* variant);
  bool IsLiveObject(NPObject* object) const { return liveObjects_.count(object) != 0; }
  size_t LiveObjectCount() const { return liveObjects_.size(); }
  // The instance an object was created for (null for the browser's own).
  NPP OwnerOf(NPObject* object) const;
  // Which creation a live object is (they count from 1), 0 for one not live:
  // tells an object from a later one made at the same address.
  uint64_t CreationOf(NPObject* object) const;
  // What browsers do as an instance ends: every object created for it is
  // invalidated, then freed, whatever its reference count, oldest first.
  // Returns how many.
  size_t InvalidateObjectsOf(NPP npp);
  uint32_t Deallocations() const { return deallocations_; }

  // Host memory: what NPN_MemAlloc handed out and nobody has freed, on a
  // guarded heap (host/guarded_heap.h) like the module's own.
  void* Allocate(uint32_t size);
  void Free(void* block);
  size_t LiveAllocations() const { return memory_.Live().size(); }
  bool IsLiveAllocation(const void* block) const;
  uint32_t AllocationSize(const void* block) const;
  // Overruns, writes after free and bad frees of host memory since the last call.
  std::vector<HeapFault> TakeMemoryFaults() { return memory_.TakeFaults(); }

  // --- NPPs as a browser keeps them: in its own memory, freed (and poisoned)
  // as soon as NPP_Destroy of them returns ---
  NPP NewNpp();
  void FreeNpp(NPP npp);
  // Host calls that carried an NPP after it was freed, since the last call.
  std::vector<HostCall> TakeCallsForFreedNpps() { return std::exchange(freedNppCalls_, {}); }
  // Writes into a freed NPP (a record stored in pdata, say) since the last call.
  std::vector<HeapFault> TakeNppFaults() { return nppMemory_.TakeFaults(); }

  // --- what arrived through the table ---
  const std::vector<HostCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  size_t CountOf(HostFunction function) const;
  // Records the call, then runs duringCall before the browser answers it.
  void Record(HostCall call);
  // A host that re-enters the plug-in from inside its own entries (ending
  // the instance there, say); guard against running again in what it sets off.
  std::function<void(const HostCall&)> duringCall;
  // Answers NPN_GetValue(NPNVWindowNPObject) in place of the page model: a
  // browser whose page lives in another process asks it there.
  std::function<NPError(NPP npp, NPObject** window)> windowObject;

 private:
  struct Identifier {
    bool isString;
    std::string name;
    int32_t value;
  };

  void FillTable(NPNetscapeFuncs* table);

  std::map<std::string, std::unique_ptr<Identifier>> stringIdentifiers_;
  std::map<int32_t, std::unique_ptr<Identifier>> intIdentifiers_;
  struct LiveObject {
    NPP owner;        // the instance it was created for
    uint64_t created; // creation order, so an instance's end frees its objects in a fixed order
  };
  std::map<NPObject*, LiveObject> liveObjects_;
  uint64_t objectsCreated_ = 0;
  uint32_t deallocations_ = 0;
  GuardedHeap memory_;
  GuardedHeap nppMemory_{4096};  // holds freed NPPs back, so that none is reused soon
  std::set<NPP> freedNpps_;
  std::vector<HostCall> freedNppCalls_;
  std::vector<HostCall> calls_;
  ExtendedHostTable table_{};
  std::unique_ptr<PageModel> page_;
};

}  // namespace npzhost
