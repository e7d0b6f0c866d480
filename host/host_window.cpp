/*
 * Creates windows of one shared class whose procedure counts messages and passes them on to the
 * default handling. The constructors register the class on first need, and the destructor destroys
 * the window.
 */
#include "host/host_window.h"

namespace npzhost {

namespace {
// One count for all windows of the class, never reset; creating a window already adds to it, so
// compare readings from before and after.
int g_hostMessages = 0;
const char kClassName[] = "NpzHostWindow";

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ++g_hostMessages;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A failed registration leaves the flag false, so the next window tries again.
void RegisterOnce() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClassName;
  registered = RegisterClassA(&windowClass) != 0;
}
}  // namespace

HostWindow::HostWindow() {
  RegisterOnce();
  window_ = CreateWindowExA(0, kClassName, "plug-in", 0, 0, 0, 100, 100, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
}

HostWindow::HostWindow(HWND parent) {
  RegisterOnce();
  const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
  window_ = CreateWindowExA(0, kClassName, "plug-in", style, 0, 0, 100, 100, parent, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
}

HostWindow::~HostWindow() {
  if (window_) DestroyWindow(window_);
}

WNDPROC HostWindow::OriginalProcedure() { return HostWindowProc; }

// Differs from OriginalProcedure() while somebody has subclassed the window.
WNDPROC HostWindow::CurrentProcedure() const {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window_, GWLP_WNDPROC));
}

LONG_PTR HostWindow::UserData() const { return GetWindowLongPtrA(window_, GWLP_USERDATA); }

int HostWindow::MessagesSeenByHost() { return g_hostMessages; }

}  // namespace npzhost
