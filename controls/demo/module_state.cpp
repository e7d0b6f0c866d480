/*
 * Holds the DLL's handle and its use count; the count changes through interlocked calls because
 * objects may come and go on different threads.
 */
#include "controls/demo/module_state.h"

namespace zomtridemo {

namespace {
HMODULE g_module = nullptr;
LONG g_references = 0;
}  // namespace

void SetServerModule(HMODULE module) { g_module = module; }
HMODULE ServerModule() { return g_module; }

void AddModuleReference() { InterlockedIncrement(&g_references); }
void ReleaseModuleReference() { InterlockedDecrement(&g_references); }
// Exchanging 0 for 0 changes nothing and serves as an atomic read.
bool ModuleInUse() { return InterlockedCompareExchange(&g_references, 0, 0) != 0; }

}  // namespace zomtridemo
