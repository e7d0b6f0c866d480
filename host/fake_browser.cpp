#include "host/fake_browser.h"

#include <algorithm>
#include <cstring>

#include "host/allocation_faults.h"
#include "host/host_memory_heap.h"

namespace npzhost {

namespace {

// The table entries are plain functions with no browser argument, so this pointer is their only
// way to the object. The browser constructed last is the current one.
FakeBrowser* g_current = nullptr;

// There is no null check: table entries may be called only while a browser exists.
FakeBrowser& Browser() { return *g_current; }

// --- the table entries: record, then do what a browser does ---

void* NP_CALLBACK HostMemAlloc(uint32_t size) {
  HostCall call{HostFunction::MemAlloc};
  call.size = size;
  // The call is recorded before the fault check, so an allocation made to fail still appears in
  // the list.
  Browser().Record(call);
  if (AllocationFaults::Instance().ShouldFail(AllocationPath::HostMemAlloc)) return nullptr;
  return Browser().Allocate(size);
}

void NP_CALLBACK HostMemFree(void* block) {
  Browser().Record({HostFunction::MemFree});
  Browser().Free(block);
}

NPError NP_CALLBACK HostGetValue(NPP npp, NPNVariable variable, void* value) {
  HostCall call{HostFunction::GetValue, npp};
  call.variable = variable;
  Browser().Record(call);
  if (variable != NPNVWindowNPObject) return NPERR_GENERIC_ERROR;
  if (Browser().windowObject) return Browser().windowObject(npp, static_cast<NPObject**>(value));
  return Browser().Page().GetWindow(static_cast<NPObject**>(value));
}

NPIdentifier NP_CALLBACK HostGetStringIdentifier(const char* name) {
  HostCall call{HostFunction::GetStringIdentifier};
  call.text = name ? name : "(null)";
  // The identifier is looked up before recording so that the record can carry it. A null name is
  // recorded as "(null)" and yields a null identifier.
  NPIdentifier identifier = name ? Browser().StringIdentifier(name) : nullptr;
  call.identifier = identifier;
  Browser().Record(call);
  return identifier;
}

void NP_CALLBACK HostGetStringIdentifiers(const char** names, int32_t count,
                                          NPIdentifier* identifiers) {
  // Each name passes through the single-name entry, so a batch of three leaves three
  // GetStringIdentifier records and none for the batch itself.
  for (int32_t i = 0; i < count; ++i) identifiers[i] = HostGetStringIdentifier(names[i]);
}

NPIdentifier NP_CALLBACK HostGetIntIdentifier(int32_t value) {
  HostCall call{HostFunction::GetIntIdentifier};
  call.text = std::to_string(value);
  Browser().Record(call);
  return Browser().IntIdentifier(value);
}

bool NP_CALLBACK HostIdentifierIsString(NPIdentifier identifier) {
  // This query leaves no record.
  return Browser().IsStringIdentifier(identifier);
}

NPObject* NP_CALLBACK HostCreateObject(NPP npp, NPClass* objectClass) {
  Browser().Record({HostFunction::CreateObject, npp});
  return Browser().CreateObject(npp, objectClass);
}

NPObject* NP_CALLBACK HostRetainObject(NPObject* object) {
  Browser().Record({HostFunction::RetainObject, nullptr, object});
  return Browser().RetainObject(object);
}

void NP_CALLBACK HostReleaseObject(NPObject* object) {
  Browser().Record({HostFunction::ReleaseObject, nullptr, object});
  Browser().ReleaseObject(object);
}

bool NP_CALLBACK HostGetProperty(NPP npp, NPObject* object, NPIdentifier name,
                                 NPVariant* result) {
  HostCall call{HostFunction::GetProperty, npp, object, name};
  call.text = Browser().IdentifierName(name);
  Browser().Record(call);
  // A class may leave getProperty out. The call then fails and the result is not written.
  if (!object || !object->_class || !object->_class->getProperty) return false;
  return object->_class->getProperty(object, name, result);
}

void NP_CALLBACK HostReleaseVariantValue(NPVariant* variant) {
  Browser().Record({HostFunction::ReleaseVariantValue});
  // What the variant holds is freed directly by the browser, so no MemFree or ReleaseObject record
  // follows this one.
  Browser().ReleaseVariantValue(variant);
}

// Entries a plug-in of this kind never calls: any call is recorded as unexpected.
template <int Slot>
void NP_CALLBACK Unexpected() {
  HostCall call{HostFunction::Other};
  call.text = "slot " + std::to_string(Slot);
  Browser().Record(call);
}

}  // namespace

FakeBrowser::FakeBrowser() {
  // The global and the table are set before the page is built, so both are ready if the page's
  // construction needs them.
  g_current = this;
  FillTable(&table_.funcs);
  page_ = std::make_unique<PageModel>(*this);
}

FakeBrowser::~FakeBrowser() {
  // The page was built on this browser and goes first, while the object and memory records are
  // still there.
  page_.reset();
  while (!memory_.Live().empty()) memory_.Free(HostMemoryHeap(), 0, memory_.Live().begin()->first);
  // Freeing changes the live map, so each pass takes its first entry afresh instead of keeping an
  // iterator.
  while (!nppMemory_.Live().empty()) {
    nppMemory_.Free(HostMemoryHeap(), 0, nppMemory_.Live().begin()->first);
  }
  // A browser made later may have taken over the global, and its pointer must survive this
  // destructor.
  if (g_current == this) g_current = nullptr;
}

FakeBrowser* FakeBrowser::Current() { return g_current; }

NPNetscapeFuncs* FakeBrowser::HostTable(bool extended) {
  // Both forms share one table and differ only in the size they report. The latest call decides
  // that size for everyone holding the pointer.
  table_.funcs.size = extended ? sizeof(ExtendedHostTable) : sizeof(NPNetscapeFuncs);
  return &table_.funcs;
}

void FakeBrowser::FillTable(NPNetscapeFuncs* t) {
  t->size = sizeof(NPNetscapeFuncs);
  t->version = 0x001B;  // major 0, a recent minor
  // Slot numbers follow the order of the members after size and version: geturl is 1, memalloc
  // takes place 9 and getvalue place 17. A recorded "slot 18" thus means setvalue.
  t->geturl = reinterpret_cast<void*>(&Unexpected<1>);
  t->posturl = reinterpret_cast<void*>(&Unexpected<2>);
  t->requestread = reinterpret_cast<void*>(&Unexpected<3>);
  t->newstream = reinterpret_cast<void*>(&Unexpected<4>);
  t->write = reinterpret_cast<void*>(&Unexpected<5>);
  t->destroystream = reinterpret_cast<void*>(&Unexpected<6>);
  t->status = reinterpret_cast<void*>(&Unexpected<7>);
  t->uagent = reinterpret_cast<void*>(&Unexpected<8>);
  t->memalloc = HostMemAlloc;
  t->memfree = HostMemFree;
  t->memflush = reinterpret_cast<void*>(&Unexpected<11>);
  t->reloadplugins = reinterpret_cast<void*>(&Unexpected<12>);
  t->getJavaEnv = reinterpret_cast<void*>(&Unexpected<13>);
  t->getJavaPeer = reinterpret_cast<void*>(&Unexpected<14>);
  t->geturlnotify = reinterpret_cast<void*>(&Unexpected<15>);
  t->posturlnotify = reinterpret_cast<void*>(&Unexpected<16>);
  t->getvalue = HostGetValue;
  t->setvalue = reinterpret_cast<void*>(&Unexpected<18>);
  t->invalidaterect = reinterpret_cast<void*>(&Unexpected<19>);
  t->invalidateregion = reinterpret_cast<void*>(&Unexpected<20>);
  t->forceredraw = reinterpret_cast<void*>(&Unexpected<21>);
  t->getstringidentifier = HostGetStringIdentifier;
  t->getstringidentifiers = HostGetStringIdentifiers;
  t->getintidentifier = HostGetIntIdentifier;
  t->identifierisstring = HostIdentifierIsString;
  t->utf8fromidentifier = reinterpret_cast<NPN_UTF8FromIdentifierProcPtr>(&Unexpected<26>);
  t->intfromidentifier = reinterpret_cast<NPN_IntFromIdentifierProcPtr>(&Unexpected<27>);
  t->createobject = HostCreateObject;
  t->retainobject = HostRetainObject;
  t->releaseobject = HostReleaseObject;
  t->invoke = reinterpret_cast<NPN_InvokeProcPtr>(&Unexpected<31>);
  t->invokeDefault = reinterpret_cast<NPN_InvokeDefaultProcPtr>(&Unexpected<32>);
  t->evaluate = reinterpret_cast<NPN_EvaluateProcPtr>(&Unexpected<33>);
  t->getproperty = HostGetProperty;
  t->setproperty = reinterpret_cast<NPN_SetPropertyProcPtr>(&Unexpected<35>);
  t->removeproperty = reinterpret_cast<NPN_RemovePropertyProcPtr>(&Unexpected<36>);
  t->hasproperty = reinterpret_cast<NPN_HasPropertyProcPtr>(&Unexpected<37>);
  t->hasmethod = reinterpret_cast<NPN_HasMethodProcPtr>(&Unexpected<38>);
  t->releasevariantvalue = HostReleaseVariantValue;
  t->setexception = reinterpret_cast<NPN_SetExceptionProcPtr>(&Unexpected<40>);
  t->pushpopupsenabledstate = reinterpret_cast<void*>(&Unexpected<41>);
  t->poppopupsenabledstate = reinterpret_cast<void*>(&Unexpected<42>);
  // All entries past the standard table share number 99, so a record shows that one was called but
  // not which.
  for (void*& later : table_.later) later = reinterpret_cast<void*>(&Unexpected<99>);
}

NPIdentifier FakeBrowser::StringIdentifier(const std::string& name) {
  auto& slot = stringIdentifiers_[name];
  // An identifier is made once per name and then reused, because callers compare identifiers by
  // pointer. Integers have their own map, so the number 5 and the string "5" give different
  // pointers.
  if (!slot) slot.reset(new Identifier{true, name, 0});
  return slot.get();
}

NPIdentifier FakeBrowser::IntIdentifier(int32_t value) {
  auto& slot = intIdentifiers_[value];
  if (!slot) slot.reset(new Identifier{false, std::string(), value});
  return slot.get();
}

bool FakeBrowser::IsStringIdentifier(NPIdentifier identifier) const {
  return identifier && static_cast<const Identifier*>(identifier)->isString;
}

std::string FakeBrowser::IdentifierName(NPIdentifier identifier) const {
  if (!identifier) return "(null)";
  auto* id = static_cast<const Identifier*>(identifier);
  // Integer identifiers print with a leading mark: 5 becomes "#5".
  return id->isString ? id->name : "#" + std::to_string(id->value);
}

int32_t FakeBrowser::IntFromIdentifier(NPIdentifier identifier) const {
  // String identifiers hold 0 here, so 0 can also mean a string or a null identifier.
  return identifier ? static_cast<const Identifier*>(identifier)->value : 0;
}

NPObject* FakeBrowser::CreateObject(NPP npp, NPClass* objectClass) {
  if (!objectClass) return nullptr;
  // Without an allocate function the object comes from plain new, which the plain delete in
  // ReleaseObject and InvalidateObjectsOf matches.
  NPObject* object = objectClass->allocate ? objectClass->allocate(npp, objectClass)
                                           : new NPObject;
  if (!object) return nullptr;
  object->_class = objectClass;
  object->referenceCount = 1;
  // The running number records age, which InvalidateObjectsOf needs because the map is keyed by
  // pointer.
  liveObjects_[object] = LiveObject{npp, ++objectsCreated_};
  return object;
}

NPP FakeBrowser::OwnerOf(NPObject* object) const {
  const auto live = liveObjects_.find(object);
  return live == liveObjects_.end() ? nullptr : live->second.owner;
}

uint64_t FakeBrowser::CreationOf(NPObject* object) const {
  const auto live = liveObjects_.find(object);
  return live == liveObjects_.end() ? 0 : live->second.created;
}

size_t FakeBrowser::InvalidateObjectsOf(NPP npp) {
  // Objects created with a null owner are not collected here.
  if (!npp) return 0;
  std::vector<std::pair<uint64_t, NPObject*>> byAge;
  for (const auto& [object, live] : liveObjects_) {
    if (live.owner == npp) byAge.emplace_back(live.created, object);
  }
  // The numbers are unique, so the sort gives creation order: objects numbered 7 and 3 are handled
  // as 3, then 7.
  std::sort(byAge.begin(), byAge.end());
  std::vector<NPObject*> owned;
  for (const auto& aged : byAge) owned.push_back(aged.second);
  // Every object is invalidated before the first is deallocated. The separate list is used because
  // these callbacks can change liveObjects_.
  for (NPObject* object : owned) {
    if (object->_class && object->_class->invalidate) object->_class->invalidate(object);
  }
  for (NPObject* object : owned) {
    // Deallocation here disregards the reference count, so objects the plug-in still holds go as
    // well.
    liveObjects_.erase(object);
    ++deallocations_;
    if (object->_class && object->_class->deallocate) object->_class->deallocate(object);
    else delete object;
  }
  return owned.size();
}

NPObject* FakeBrowser::RetainObject(NPObject* object) {
  if (object) ++object->referenceCount;
  return object;
}

void FakeBrowser::ReleaseObject(NPObject* object) {
  if (!object) return;
  if (--object->referenceCount != 0) return;
  // The entry is removed before deallocate runs, so OwnerOf already answers null for this object
  // inside that callback.
  liveObjects_.erase(object);
  ++deallocations_;
  if (object->_class && object->_class->deallocate) {
    object->_class->deallocate(object);
  } else {
    delete object;
  }
}

void FakeBrowser::ReleaseVariantValue(NPVariant* variant) {
  if (variant->type == NPVariantType_String) {
    Free(const_cast<char*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    ReleaseObject(variant->value.objectValue);
  }
  // Resetting the variant to void means a second release of it frees nothing.
  variant->type = NPVariantType_Void;
  variant->value.objectValue = nullptr;
}

void* FakeBrowser::Allocate(uint32_t size) {
  return memory_.Allocate(HostMemoryHeap(), 0, size);
}

void FakeBrowser::Free(void* block) { memory_.Free(HostMemoryHeap(), 0, block); }

bool FakeBrowser::IsLiveAllocation(const void* block) const {
  return memory_.Live().count(const_cast<void*>(block)) != 0;
}

uint32_t FakeBrowser::AllocationSize(const void* block) const {
  auto found = memory_.Live().find(const_cast<void*>(block));
  // Zero stands for an unknown block but also for a live block of size 0; IsLiveAllocation tells
  // them apart.
  return found == memory_.Live().end() ? 0 : static_cast<uint32_t>(found->second);
}

NPP FakeBrowser::NewNpp() {
  // NPPs have their own tracker, so they do not appear among the plug-in's allocations.
  auto* npp = static_cast<NPP>(nppMemory_.Allocate(HostMemoryHeap(), 0, sizeof(NPP_t)));
  if (!npp) return nullptr;
  *npp = NPP_t{};
  // Past the freed NPPs held back, an address comes round again: it is a
  // live NPP now, not the freed one.
  freedNpps_.erase(npp);
  return npp;
}

void FakeBrowser::FreeNpp(NPP npp) {
  // The address is remembered so that Record can pick out later calls that still use it.
  freedNpps_.insert(npp);
  nppMemory_.Free(HostMemoryHeap(), 0, npp);
}

void FakeBrowser::Record(HostCall call) {
  // Calls with no NPP, such as MemAlloc, are never counted as using a freed one.
  if (call.npp && freedNpps_.count(call.npp)) freedNppCalls_.push_back(call);
  calls_.push_back(std::move(call));
  if (!duringCall) return;
  const HostCall made = calls_.back();  // what duringCall records may move the list
  // The hook runs inside Record, so for most entries it comes before the requested work is done.
  duringCall(made);
}

size_t FakeBrowser::CountOf(HostFunction function) const {
  size_t count = 0;
  for (const HostCall& call : calls_) count += call.function == function;
  return count;
}

}  // namespace npzhost
