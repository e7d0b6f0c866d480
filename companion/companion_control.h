// The companion control's interface, shared by the plug-in module (its caller)
// and the demo control (an implementation): a separate in-process COM server
// of the same product family. Its interface is dual; the module calls only
// positions 2 and 7 to 11. COM gives it the same shape on 32-bit and 64-bit
// Windows: pointer-sized BSTRs and interface pointers, one table per object.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace npz {

// {5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}
constexpr CLSID CLSID_CompanionControl = {
    0x5D1A7C3E, 0x42B8, 0x4F96, {0x8E, 0x0B, 0x1C, 0x7A, 0x93, 0xD4, 0xE2, 0x65}};
// {8B3E61D2-07C4-4A5F-9D18-E2F05B7C3A94}
constexpr IID IID_ICompanionControl = {
    0x8B3E61D2, 0x07C4, 0x4A5F, {0x9D, 0x18, 0xE2, 0xF0, 0x5B, 0x7C, 0x3A, 0x94}};

// Out-parameters are set to null by the caller; the caller owns and frees
// whatever BSTR comes back. put_timestamp's argument stays the caller's.
struct ICompanionControl : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Ciraw(BSTR* result) = 0;           // position 7
  virtual HRESULT STDMETHODCALLTYPE GetHardVersion(BSTR* result) = 0;  // position 8
  virtual HRESULT STDMETHODCALLTYPE put_timestamp(BSTR value) = 0;     // position 9
  virtual HRESULT STDMETHODCALLTYPE get_timestamp(BSTR* value) = 0;    // position 10
  virtual HRESULT STDMETHODCALLTYPE Ciraw2(BSTR* result) = 0;          // position 11
};

}  // namespace npz
