// Owns one open registry key and closes it exactly once.
#pragma once

#include <windows.h>

namespace npz {

class ScopedHKey {
 public:
  ScopedHKey() = default;
  ~ScopedHKey() { Reset(); }
  ScopedHKey(const ScopedHKey&) = delete;
  ScopedHKey& operator=(const ScopedHKey&) = delete;

  // Adopts the key only when the open answers ERROR_SUCCESS, so that
  // nothing a failed open leaves in the out-parameter is ever closed.
  LONG Open(HKEY hive, const char* path, REGSAM access) {
    Reset();
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(hive, path, 0, access, &opened);
    if (result == ERROR_SUCCESS) key_ = opened;
    return result;
  }
  void Reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace npz
