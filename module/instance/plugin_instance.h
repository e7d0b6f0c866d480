// One plug-in instance per embedding element, reached through the host
// instance's pdata. Owns a COM initialisation, a window subclassing and one
// reference to its script object, and undoes them in that reverse order.
#pragma once

#include <windows.h>

#include "npapi/npruntime.h"

namespace npz {

class ScriptablePluginObject;

class PluginInstance {
 public:
  explicit PluginInstance(NPP owner);
  // Teardown: window procedure and user data back, the script object's
  // control released and the object cut off from this instance, the
  // instance's reference dropped, COM uninitialised. The caller detaches the
  // record from the host first, so that host calls re-entered from these
  // releases find no record.
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // Binds the instance to the first non-null window it is given; later calls
  // change nothing.
  void SetWindow(HWND window);

  // The script object with one reference added for the caller, created on the
  // first request; null while creation fails (each request tries again) and
  // for a request re-entered while the object is being created.
  NPObject* GetScriptableObject();

 private:
  NPP owner_;
  HWND window_ = nullptr;
  bool initialised_ = false;
  bool creatingObject_ = false;
  ScriptablePluginObject* scriptObject_ = nullptr;  // the instance's own reference
  LONG savedWindowProc_ = 0;
  LONG savedUserData_ = 0;  // the host's own value, put back with the procedure
  bool comInitialised_ = false;
};

}  // namespace npz
