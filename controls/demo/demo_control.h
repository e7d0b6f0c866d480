// The demo companion control: answers the five operations the plug-in calls
// with predictable, documented strings (see README.md).
#pragma once

#include "companion/companion_control.h"

namespace zomtridemo {

class DemoControl final : public npz::ICompanionControl {
 public:
  DemoControl();
  DemoControl(const DemoControl&) = delete;
  DemoControl& operator=(const DemoControl&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch: the control has no type information; late-bound callers are
  // not served.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count,
                                          LCID locale, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argumentError) override;

  // ICompanionControl
  HRESULT STDMETHODCALLTYPE Ciraw(BSTR* result) override;
  HRESULT STDMETHODCALLTYPE GetHardVersion(BSTR* result) override;
  HRESULT STDMETHODCALLTYPE put_timestamp(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_timestamp(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE Ciraw2(BSTR* result) override;

 private:
  ~DemoControl();  // only Release destroys
  HRESULT MakeChallenge(const wchar_t* prefix, BSTR* result);

  LONG references_ = 1;
  // Shared by Ciraw and Ciraw2, so no two challenges of one control are equal.
  unsigned long challenges_ = 0;
  BSTR timestamp_ = nullptr;  // owned; null means empty
};

}  // namespace zomtridemo
