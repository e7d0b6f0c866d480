// The window procedure and user data slots are pointer-sized: on 64-bit
// Windows they are reached with SetWindowLongPtrA and GWLP_*, and a
// SetWindowLongA on GWL_WNDPROC fails there. The SDK names SetWindowLongPtrA
// SetWindowLongA on 32-bit Windows, so the 32-bit module imports what it did.
#pragma once

#include <windows.h>

namespace npz {

inline LONG_PTR SetWindowValue(HWND window, int index, LONG_PTR value) {
  return SetWindowLongPtrA(window, index, value);
}

}  // namespace npz
