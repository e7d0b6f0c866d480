/*
 * Carries calls from the host's C-style class table to virtual methods. A static callback receives
 * the header, converts it to the object and calls the operation of the same name, so a derived
 * class overrides just what it supports and inherits a refusal for the rest. The callbacks keep no
 * state and, except for deallocation, expect a header that is not null.
 */
#include "module/script/scriptable_object_base.h"

namespace npz {

namespace {
// The cast moves the address back over the dispatch pointer: if that takes 4 bytes, a header at
// 0x1004 gives an object at 0x1000.
ScriptablePluginObjectBase* ObjectOf(NPObject* header) {
  return static_cast<ScriptablePluginObjectBase*>(header);
}
}  // namespace

void ScriptablePluginObjectBase::Invalidate() {}
bool ScriptablePluginObjectBase::HasMethod(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) {
  return false;
}
bool ScriptablePluginObjectBase::HasProperty(NPIdentifier) { return false; }
bool ScriptablePluginObjectBase::GetProperty(NPIdentifier, NPVariant*) { return false; }
bool ScriptablePluginObjectBase::SetProperty(NPIdentifier, const NPVariant*) { return false; }
// ScriptablePluginObject keeps this default, so script cannot remove timestamp.
bool ScriptablePluginObjectBase::RemoveProperty(NPIdentifier) { return false; }
// No callback forwards to Enumerate or Construct; the class table holds null in their places.
bool ScriptablePluginObjectBase::Enumerate(NPIdentifier**, uint32_t*) { return false; }
bool ScriptablePluginObjectBase::Construct(const NPVariant*, uint32_t, NPVariant*) {
  return false;
}

// The virtual destructor lets this one body destroy any derived object, including the control it
// owns.
void ScriptablePluginObjectBase::_Deallocate(NPObject* header) {
  if (header) delete ObjectOf(header);
}

void ScriptablePluginObjectBase::_Invalidate(NPObject* header) { ObjectOf(header)->Invalidate(); }

bool ScriptablePluginObjectBase::_HasMethod(NPObject* header, NPIdentifier name) {
  return ObjectOf(header)->HasMethod(name);
}

// The operation may end the instance and free the object before it returns, so nothing may touch
// the header afterwards. The same holds for the default call and for reading or writing a
// property.
bool ScriptablePluginObjectBase::_Invoke(NPObject* header, NPIdentifier name,
                                         const NPVariant* args, uint32_t argCount,
                                         NPVariant* result) {
  return ObjectOf(header)->Invoke(name, args, argCount, result);
}

bool ScriptablePluginObjectBase::_InvokeDefault(NPObject* header, const NPVariant* args,
                                                uint32_t argCount, NPVariant* result) {
  return ObjectOf(header)->InvokeDefault(args, argCount, result);
}

bool ScriptablePluginObjectBase::_HasProperty(NPObject* header, NPIdentifier name) {
  return ObjectOf(header)->HasProperty(name);
}

bool ScriptablePluginObjectBase::_GetProperty(NPObject* header, NPIdentifier name,
                                              NPVariant* result) {
  return ObjectOf(header)->GetProperty(name, result);
}

bool ScriptablePluginObjectBase::_SetProperty(NPObject* header, NPIdentifier name,
                                              const NPVariant* value) {
  return ObjectOf(header)->SetProperty(name, value);
}

bool ScriptablePluginObjectBase::_RemoveProperty(NPObject* header, NPIdentifier name) {
  return ObjectOf(header)->RemoveProperty(name);
}

}  // namespace npz
