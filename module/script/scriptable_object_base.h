// The bridge between the host's plain class table and script objects with
// virtual operations. The host only ever holds the address of the NPObject
// header, which follows the dispatch pointer and so is not the object's own
// address: callbacks convert it back with static_cast, never by reuse.
#pragma once

#include "npapi/npruntime.h"

namespace npz {

class ScriptablePluginObjectBase : public NPObject {
 public:
  explicit ScriptablePluginObjectBase(NPP owner) : npp(owner) {}
  virtual ~ScriptablePluginObjectBase() = default;
  ScriptablePluginObjectBase(const ScriptablePluginObjectBase&) = delete;
  ScriptablePluginObjectBase& operator=(const ScriptablePluginObjectBase&) = delete;

  // Every default refuses and touches neither its arguments nor the result.
  virtual void Invalidate();
  virtual bool HasMethod(NPIdentifier name);
  virtual bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                      NPVariant* result);
  virtual bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result);
  virtual bool HasProperty(NPIdentifier name);
  virtual bool GetProperty(NPIdentifier name, NPVariant* result);
  virtual bool SetProperty(NPIdentifier name, const NPVariant* value);
  virtual bool RemoveProperty(NPIdentifier name);
  virtual bool Enumerate(NPIdentifier** names, uint32_t* count);
  virtual bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result);

  // Class-table callbacks shared by every derived class; each forwards to the
  // virtual operation of the same name.
  static void NP_CALLBACK _Deallocate(NPObject* header);
  static void NP_CALLBACK _Invalidate(NPObject* header);
  static bool NP_CALLBACK _HasMethod(NPObject* header, NPIdentifier name);
  static bool NP_CALLBACK _Invoke(NPObject* header, NPIdentifier name, const NPVariant* args,
                                  uint32_t argCount, NPVariant* result);
  static bool NP_CALLBACK _InvokeDefault(NPObject* header, const NPVariant* args,
                                         uint32_t argCount, NPVariant* result);
  static bool NP_CALLBACK _HasProperty(NPObject* header, NPIdentifier name);
  static bool NP_CALLBACK _GetProperty(NPObject* header, NPIdentifier name, NPVariant* result);
  static bool NP_CALLBACK _SetProperty(NPObject* header, NPIdentifier name,
                                       const NPVariant* value);
  static bool NP_CALLBACK _RemoveProperty(NPObject* header, NPIdentifier name);

 protected:
  NPP npp;  // the owning instance; borrowed
};

}  // namespace npz
