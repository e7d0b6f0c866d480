/*
 * Writes and removes the registry key through which COM finds this DLL. Registration first asks
 * Windows for the path of the module stored by SetServerModule, so DllMain must have run before
 * it. Both directions build the key from the same class id.
 */
#include "controls/demo/registration.h"

#include <string>

#include "controls/demo/module_state.h"
#include "companion/companion_control.h"

namespace zomtridemo {

namespace {

// "CLSID\{5D1A7C3E-...}": StringFromGUID2 gives the registry form (braces,
// upper-case hex) that COM looks up.
std::wstring ClassKeyPath() {
  wchar_t classId[39];
  StringFromGUID2(npz::CLSID_CompanionControl, classId, 39);
  return std::wstring(L"CLSID\\") + classId;
}

// The path may exceed MAX_PATH, so the buffer grows until it fits.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(ServerModule(), &path[0],
                                            static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A result equal to the buffer size means the path was cut off: 260 returned for 260
    // characters leads to a retry with 520.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

LONG SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // REG_SZ data is measured in bytes and includes the terminator, so "Apartment" is written as (9
  // + 1) * 2 = 20 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

HRESULT RegisterServer() {
  const std::wstring modulePath = ModulePath();
  if (modulePath.empty()) return HRESULT_FROM_WIN32(GetLastError());
  const std::wstring serverKeyPath = ClassKeyPath() + L"\\InprocServer32";
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, serverKeyPath.c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  result = SetString(key, nullptr, modulePath);
  if (result == ERROR_SUCCESS) result = SetString(key, L"ThreadingModel", L"Apartment");
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) {
    // The outcome of this cleanup is ignored so that the caller sees the error that stopped
    // registration.
    UnregisterServer();  // leave no half registration behind
    return HRESULT_FROM_WIN32(result);
  }
  return S_OK;
}

HRESULT UnregisterServer() {
  const LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str());
  // A key that is already gone counts as success, so unregistering twice works.
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(result);
}

}  // namespace zomtridemo
