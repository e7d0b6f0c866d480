// The four exports of an in-process COM server, plus DllMain to learn the
// module handle that registration writes into the registry.
#include <windows.h>
#include <new>

#include "controls/demo/class_factory.h"
#include "controls/demo/module_state.h"
#include "controls/demo/registration.h"
#include "companion/companion_control.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    zomtridemo::SetServerModule(instance);
    // Nothing here acts on thread attach or detach, so Windows is told not to send those notices.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(classId, npz::CLSID_CompanionControl)) return CLASS_E_CLASSNOTAVAILABLE;
  zomtridemo::ClassFactory* factory = new (std::nothrow) zomtridemo::ClassFactory;
  if (!factory) return E_OUTOFMEMORY;
  // The new factory holds one reference of its own. If the interface is supported, QueryInterface
  // adds the caller's and Release leaves that one; otherwise Release destroys the factory and its
  // module reference goes with it.
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

// S_OK permits unloading, so it is returned only at a count of zero.
STDAPI DllCanUnloadNow() { return zomtridemo::ModuleInUse() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() { return zomtridemo::RegisterServer(); }

STDAPI DllUnregisterServer() { return zomtridemo::UnregisterServer(); }
