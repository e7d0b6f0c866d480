#include "module/instance/plugin_window.h"

namespace npz {

// The module draws nothing; it reads neither the saved procedure nor the user
// data, so the host's own procedure sees no messages while subclassed.
LRESULT CALLBACK PluginWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace npz
