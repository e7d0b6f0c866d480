// What the whole server DLL shares: its own module handle and the count that
// DllCanUnloadNow answers from.
#pragma once

#include <windows.h>

namespace zomtridemo {

void SetServerModule(HMODULE module);
HMODULE ServerModule();

// One count for live objects (controls and class factories) and server locks
// (IClassFactory::LockServer): the DLL may unload only when it is zero.
void AddModuleReference();
void ReleaseModuleReference();
bool ModuleInUse();

}  // namespace zomtridemo
