// Boundary code: check the instance, pass the call to its PluginInstance,
// answer the NPAPI code.
#include "module/instance/instance_callbacks.h"

#include <new>

#include "module/common/heap.h"
#include "module/instance/plugin_instance.h"
#include "module/instance/script_identifiers.h"

namespace npz {

namespace {
const char kPluginName[] = "NPRuntimeTest";
const char kPluginDescription[] = "NPRuntime scriptability API test plugin";

PluginInstance* InstanceOf(NPP instance) { return static_cast<PluginInstance*>(instance->pdata); }
}  // namespace

NPError NP_CALLBACK NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[],
                            NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  // Reserve the record before touching identifiers or COM, so that running
  // out of memory leaves nothing behind.
  void* memory = HeapAllocate(sizeof(PluginInstance));
  if (!memory) return NPERR_OUT_OF_MEMORY_ERROR;
  RegisterScriptIdentifiers();
  instance->pdata = new (memory) PluginInstance(instance);
  return NPERR_NO_ERROR;
}

NPError NP_CALLBACK NPP_Destroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstance* plugin = InstanceOf(instance);
  if (!plugin) return NPERR_NO_ERROR;
  // Detached first: host calls re-entered from the releases of the teardown,
  // a second NPP_Destroy included, find no record and change nothing.
  instance->pdata = nullptr;
  plugin->End();
  return NPERR_NO_ERROR;
}

NPError NP_CALLBACK NPP_SetWindow(NPP instance, NPWindow* window) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  if (!window) return NPERR_GENERIC_ERROR;
  PluginInstance* plugin = InstanceOf(instance);
  if (!plugin) return NPERR_GENERIC_ERROR;
  plugin->SetWindow(static_cast<HWND>(window->window));
  return NPERR_NO_ERROR;
}

NPError NP_CALLBACK NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  PluginInstance* plugin = InstanceOf(instance);
  if (!plugin) return NPERR_GENERIC_ERROR;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject:
      *static_cast<NPObject**>(value) = plugin->GetScriptableObject();
      return NPERR_NO_ERROR;
    default:
      return NPERR_GENERIC_ERROR;
  }
}

}  // namespace npz
