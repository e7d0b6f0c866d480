// A real window for a plug-in instance: message-only, so no display is needed,
// with a procedure of the host's own that counts the messages it receives.
#pragma once

#include <windows.h>

namespace npzhost {

class HostWindow {
 public:
  HostWindow();
  // A child of `parent`, as a browser gives each embedded element; with a
  // null parent, a hidden top-level window to be such a parent. Handle() is
  // null where no such window can be made (Wine without a display).
  explicit HostWindow(HWND parent);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND Handle() const { return window_; }
  // The procedure the window was created with.
  static WNDPROC OriginalProcedure();
  WNDPROC CurrentProcedure() const;
  LONG_PTR UserData() const;
  static int MessagesSeenByHost();

 private:
  HWND window_ = nullptr;
};

}  // namespace npzhost
