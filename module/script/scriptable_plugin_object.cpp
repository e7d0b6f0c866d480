/*
 * Creates the script object with its control, tells the host which names it has, and takes it
 * apart again. The host calls in through the class table at the end, while the owning instance
 * calls DetachFromInstance during its teardown. Both ends can overlap with running code, so
 * deallocation first asks PluginInstance who frees the object.
 */
#include "module/script/scriptable_plugin_object.h"

#include "module/common/heap.h"
#include "module/instance/plugin_instance.h"
#include "module/instance/script_identifiers.h"

namespace npz {

NPObject* ScriptablePluginObject::_Allocate(NPP npp, NPClass*) {
  auto* object = new (fallible) ScriptablePluginObject(npp);
  if (!object) return nullptr;
  HRESULT created = CoCreateInstance(CLSID_CompanionControl, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICompanionControl, object->control.ReceiveVoid());
  // A failed creation still yields an object: LiveControl then gives null, so Invoke answers false
  // and timestamp reads as void.
  if (FAILED(created)) object->control.Discard();
  return object;  // converts to the header address the host keeps
}

void ScriptablePluginObject::_Deallocate(NPObject* header) {
  if (!header) return;
  // When the waiting teardown takes the object over, it must outlive this call, since code still
  // on the stack uses it; the instance's destructor deletes it later.
  if (PluginInstance::TakesOverDeallocation(static_cast<ScriptablePluginObject*>(header))) return;
  ScriptablePluginObjectBase::_Deallocate(header);
}

// The instance is forgotten first, so a call re-entered while the control is released already
// finds LiveControl null.
void ScriptablePluginObject::DetachFromInstance() {
  ForgetInstance();
  control.Reset();
}

// Answers by name alone, so a name is reported even when no control exists.
bool ScriptablePluginObject::HasMethod(NPIdentifier name) {
  return name == g_scriptIdentifiers.ciraw || name == g_scriptIdentifiers.ciraw2 ||
         name == g_scriptIdentifiers.getHardVersion;
}

bool ScriptablePluginObject::HasProperty(NPIdentifier name) {
  return name == g_scriptIdentifiers.timestamp;
}

// Must accept the same names as HasMethod; for any other, null makes Invoke answer false.
ScriptablePluginObject::ControlMethod ScriptablePluginObject::MethodFor(
    NPIdentifier name) const {
  if (name == g_scriptIdentifiers.ciraw) return &ICompanionControl::Ciraw;
  if (name == g_scriptIdentifiers.ciraw2) return &ICompanionControl::Ciraw2;
  if (name == g_scriptIdentifiers.getHardVersion) return &ICompanionControl::GetHardVersion;
  return nullptr;
}

// Structure version 1: the table ends after removeProperty.
NPClass ScriptablePluginObjectClass = {
    1,
    ScriptablePluginObject::_Allocate,
    ScriptablePluginObject::_Deallocate,
    ScriptablePluginObjectBase::_Invalidate,
    ScriptablePluginObjectBase::_HasMethod,
    ScriptablePluginObjectBase::_Invoke,
    ScriptablePluginObjectBase::_InvokeDefault,
    ScriptablePluginObjectBase::_HasProperty,
    ScriptablePluginObjectBase::_GetProperty,
    ScriptablePluginObjectBase::_SetProperty,
    ScriptablePluginObjectBase::_RemoveProperty,
    nullptr,
    nullptr,
};

}  // namespace npz
