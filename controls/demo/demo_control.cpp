/*
 * Implements the companion interface with answers made inside the process. Ciraw and Ciraw2 both
 * go through MakeChallenge and draw on one counter, while the timestamp pair stores and returns
 * private copies of a string. Results leave as new BSTRs that the caller frees. The control counts
 * itself in the module state for as long as it lives.
 */
#include "controls/demo/demo_control.h"

#include <cwchar>

#include "controls/demo/module_state.h"

namespace zomtridemo {

namespace {

// Copies a string of known length into a new BSTR: embedded NULs survive.
HRESULT CopyToBstr(const wchar_t* text, UINT length, BSTR* result) {
  *result = SysAllocStringLen(text, length);
  return *result ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

DemoControl::DemoControl() { AddModuleReference(); }

DemoControl::~DemoControl() {
  // SysFreeString accepts null, so a control whose timestamp was never set needs no check. The
  // module reference goes last, so the control still counts as live while it frees its string.
  SysFreeString(timestamp_);
  ReleaseModuleReference();
}

HRESULT DemoControl::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, npz::IID_ICompanionControl)) {
    *object = static_cast<npz::ICompanionControl*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DemoControl::AddRef() { return InterlockedIncrement(&references_); }

ULONG DemoControl::Release() {
  const ULONG remaining = InterlockedDecrement(&references_);
  if (remaining == 0) delete this;
  return remaining;
}

HRESULT DemoControl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT DemoControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT DemoControl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

HRESULT DemoControl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                            UINT*) {
  return E_NOTIMPL;
}

// "<prefix>-<n>-<tick count in hex>": n counts this control's challenges from 1.
HRESULT DemoControl::MakeChallenge(const wchar_t* prefix, BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  wchar_t text[64];
  // With a tick count of 1000, a first call to Ciraw gives "ciraw-1-3e8", and a Ciraw2 call after
  // it starts with "ciraw2-2-". The longest result is well under 64 characters.
  const int length = std::swprintf(text, sizeof text / sizeof text[0], L"%ls-%lu-%lx", prefix,
                                   ++challenges_, static_cast<unsigned long>(GetTickCount()));
  if (length < 0) return E_FAIL;
  return CopyToBstr(text, static_cast<UINT>(length), result);
}

HRESULT DemoControl::Ciraw(BSTR* result) { return MakeChallenge(L"ciraw", result); }

HRESULT DemoControl::Ciraw2(BSTR* result) { return MakeChallenge(L"ciraw2", result); }

HRESULT DemoControl::GetHardVersion(BSTR* result) {
  if (!result) return E_POINTER;
  static const wchar_t kVersion[] = L"1.0.0.1";
  // The array has 8 elements with its terminator, so the length passed is 7.
  return CopyToBstr(kVersion, sizeof kVersion / sizeof kVersion[0] - 1, result);
}

// The caller keeps and frees its BSTR, so the control stores a copy of it.
HRESULT DemoControl::put_timestamp(BSTR value) {
  BSTR copy = nullptr;
  // A null value has length 0 and is stored as an empty BSTR. The copy is made before the old
  // string is freed, so a failed allocation leaves the previous timestamp in place.
  const HRESULT hr = CopyToBstr(value, SysStringLen(value), &copy);
  if (FAILED(hr)) return hr;
  SysFreeString(timestamp_);
  timestamp_ = copy;
  return S_OK;
}

HRESULT DemoControl::get_timestamp(BSTR* value) {
  if (!value) return E_POINTER;
  // Before the first put_timestamp the caller gets an empty BSTR, not null.
  return CopyToBstr(timestamp_, SysStringLen(timestamp_), value);
}

}  // namespace zomtridemo
