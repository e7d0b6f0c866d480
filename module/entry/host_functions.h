// The module-wide copy of the host's function table, and the eight host calls
// the module makes through it. Filled by NP_Initialize; read by every other file.
#pragma once

#include "npapi/npfunctions.h"

namespace npz {

extern NPNetscapeFuncs g_hostFunctions;

// Copies what a host table of at least 172 bytes offers, leaving the two
// popup-state entries null.
void CopyHostFunctions(const NPNetscapeFuncs& host);

inline void* NPN_MemAlloc(uint32_t size) { return g_hostFunctions.memalloc(size); }
inline NPError NPN_GetValue(NPP npp, NPNVariable variable, void* value) {
  return g_hostFunctions.getvalue(npp, variable, value);
}
inline NPIdentifier NPN_GetStringIdentifier(const char* name) {
  return g_hostFunctions.getstringidentifier(name);
}
inline NPObject* NPN_CreateObject(NPP npp, NPClass* objectClass) {
  return g_hostFunctions.createobject(npp, objectClass);
}
inline NPObject* NPN_RetainObject(NPObject* object) {
  return g_hostFunctions.retainobject(object);
}
inline void NPN_ReleaseObject(NPObject* object) { g_hostFunctions.releaseobject(object); }
inline bool NPN_GetProperty(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result) {
  return g_hostFunctions.getproperty(npp, object, name, result);
}
inline void NPN_ReleaseVariantValue(NPVariant* variant) {
  g_hostFunctions.releasevariantvalue(variant);
}

}  // namespace npz
