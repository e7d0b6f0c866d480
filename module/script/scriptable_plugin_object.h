// The one script object page script sees: methods ciraw, ciraw2 and
// getHardVersion, property timestamp, and the object called as a function.
// It owns one companion control, or none when the control cannot be created
// or its instance has ended.
#pragma once

#include "module/common/com_ptr.h"
#include "module/common/scoped_bstr.h"
#include "companion/companion_control.h"
#include "module/script/scriptable_object_base.h"

namespace npz {

class ScriptablePluginObject : public ScriptablePluginObjectBase {
 public:
  // Class-table allocate: builds the object and creates its control.
  static NPObject* NP_CALLBACK _Allocate(NPP npp, NPClass* objectClass);
  // The shared deallocate, unless the object's ended instance frees it with
  // its teardown (PluginInstance::TakesOverDeallocation).
  static void NP_CALLBACK _Deallocate(NPObject* header);

  explicit ScriptablePluginObject(NPP owner) : ScriptablePluginObjectBase(owner) {}
  ~ScriptablePluginObject() override = default;  // releases the control

  // Called by the owning instance the moment it ends: from then on the
  // object behaves as one created without a control and makes no host call
  // for the ended instance. The control stays until DetachFromInstance.
  void ForgetInstance() { npp = nullptr; }
  // Called by the owning instance as its teardown runs: ForgetInstance, and
  // the control released.
  void DetachFromInstance();

  bool HasMethod(NPIdentifier name) override;
  bool HasProperty(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
              NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;
  bool SetProperty(NPIdentifier name, const NPVariant* value) override;

 private:
  using ControlMethod = HRESULT (STDMETHODCALLTYPE ICompanionControl::*)(BSTR*);
  ControlMethod MethodFor(NPIdentifier name) const;
  // The control while the instance lives; null without one or once ended.
  // Read again after every host call and every control call, since the
  // host may end the instance inside either.
  ICompanionControl* LiveControl() const { return npp ? control.Get() : nullptr; }

  ComPtr<ICompanionControl> control;
};

// The host class table of ScriptablePluginObject; nothing modifies it.
extern NPClass ScriptablePluginObjectClass;

}  // namespace npz
