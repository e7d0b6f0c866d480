// One plug-in instance per embedding element, reached through the host
// instance's pdata. Owns a COM initialisation, a window subclassing and one
// reference to its script object, and undoes them in that reverse order.
#pragma once

#include <windows.h>

#include "npapi/npruntime.h"

namespace npz {

class PluginInstance {
 public:
  explicit PluginInstance(NPP owner);
  // Teardown: window procedure back, script object released, COM uninitialised.
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // Binds the instance to the first non-null window it is given; later calls
  // change nothing.
  void SetWindow(HWND window);

  // The script object with one reference added for the caller, created on the
  // first request; null while creation fails (each request tries again).
  NPObject* GetScriptableObject();

 private:
  NPP owner_;
  HWND window_ = nullptr;
  bool initialised_ = false;
  NPObject* scriptObject_ = nullptr;  // the instance's own reference
  LONG savedWindowProc_ = 0;
  bool comInitialised_ = false;
};

}  // namespace npz
