// The three exports through which a host obtains the plug-in's table, hands
// over its own, and finishes with the module.
#include <windows.h>

#include "module/entry/host_functions.h"
#include "module/entry/plugin_functions.h"

extern "C" {

NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
  if (!pluginFuncs || pluginFuncs->size < kPluginFuncsMinSize) {
    return NPERR_INVALID_FUNCTABLE_ERROR;
  }
  npz::FillPluginFunctions(pluginFuncs);
  return NPERR_NO_ERROR;
}

NPError WINAPI NP_Initialize(NPNetscapeFuncs* hostFuncs) {
  if (!hostFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
  if ((hostFuncs->version >> 8) != 0) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  if (hostFuncs->size < kNetscapeFuncsMinSize) return NPERR_INVALID_FUNCTABLE_ERROR;
  npz::CopyHostFunctions(*hostFuncs);
  return NPERR_NO_ERROR;
}

NPError WINAPI NP_Shutdown() { return NPERR_NO_ERROR; }

}  // extern "C"
