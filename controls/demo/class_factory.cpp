/*
 * Creates demo controls on COM's request and helps keep the server DLL loaded. A factory counts
 * itself in the module state from constructor to destructor, and LockServer moves the same count
 * without creating anything. Both the factory and the controls it makes begin with one reference,
 * which their creator must release after QueryInterface.
 */
#include "controls/demo/class_factory.h"

#include <new>

#include "controls/demo/demo_control.h"
#include "controls/demo/module_state.h"

namespace zomtridemo {

ClassFactory::ClassFactory() { AddModuleReference(); }

ClassFactory::~ClassFactory() { ReleaseModuleReference(); }

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() { return InterlockedIncrement(&references_); }

ULONG ClassFactory::Release() {
  const ULONG remaining = InterlockedDecrement(&references_);
  // The destructor is private, so the count reaching zero is what ends the object; remaining is a
  // local and can still be returned afterwards.
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  DemoControl* control = new (std::nothrow) DemoControl;
  if (!control) return E_OUTOFMEMORY;
  // The creation reference is dropped here: on success the caller holds the
  // one QueryInterface added, on failure the control goes away at once.
  const HRESULT hr = control->QueryInterface(iid, object);
  control->Release();
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    // Each lock needs its own unlock, because the calls move a count and not a flag.
    AddModuleReference();
  } else {
    ReleaseModuleReference();
  }
  return S_OK;
}

}  // namespace zomtridemo
