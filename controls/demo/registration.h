// The registry entries that make the demo control creatable by class id.
#pragma once

#include <windows.h>

namespace zomtridemo {

// HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32: default value = this
// DLL's full path, ThreadingModel = "Apartment".
HRESULT RegisterServer();
// Removes HKEY_CLASSES_ROOT\CLSID\{class id} with everything below it; a
// missing key is not an error.
HRESULT UnregisterServer();

}  // namespace zomtridemo
