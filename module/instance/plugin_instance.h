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
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // Teardown, for a record the caller has already detached from the host, so
  // that host calls re-entered from its releases find no record: window
  // procedure and user data back, the script object's control released and
  // the object cut off from this instance, the instance's reference dropped,
  // COM uninitialised, the record freed. Ended from inside the creation of
  // its script object, or while an operation of the object is on the stack,
  // the instance puts the window back and cuts the object off from the host
  // at once, and does the rest as the creation or the outermost operation
  // returns (which calls End again).
  void End();

  // Marks an operation of the instance's script object on the stack, for its
  // whole length; declared first in the operation, so that it goes last. An
  // instance ended meanwhile is ended for good as the outermost one goes,
  // and the object may go with it: nothing of the object may be touched
  // after. For an instance that has ended already (a null `npp`) it marks
  // nothing.
  class Operation {
   public:
    explicit Operation(NPP npp);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    PluginInstance* instance_;
  };

  // For the script object's deallocate: the host frees an ended instance's
  // objects whatever their count, perhaps while the creation or an operation
  // that the teardown waits for is still on the stack. True when `object` is
  // the object of such an instance: it then goes with that teardown, and is
  // not given back to the host.
  static bool TakesOverDeallocation(ScriptablePluginObject* object);

  // Binds the instance to the first non-null window it is given that takes
  // the module's procedure; later calls change nothing. A window that
  // already has the module's procedure (another instance subclassed it) is
  // left alone and not put back by this instance.
  void SetWindow(HWND window);

  // The script object with one reference added for the caller, created on the
  // first request; null while creation fails (each request tries again) and
  // for a request re-entered while the object is being created. Null too
  // when the instance was ended during the creation; the record is gone then.
  NPObject* GetScriptableObject();

 private:
  ~PluginInstance();  // through End
  void RestoreWindow();

  NPP owner_;
  HWND window_ = nullptr;
  bool initialised_ = false;
  bool creatingObject_ = false;
  bool ended_ = false;  // by the host, while creation or operations ran
  bool objectFreedByHost_ = false;  // while the teardown waited
  PluginInstance* nextWaiting_ = nullptr;  // while ended_, the next waiting instance
  bool comInitialised_ = false;
  uint32_t operations_ = 0;  // of the script object, on the stack
  ScriptablePluginObject* scriptObject_ = nullptr;  // the instance's own reference
  LONG_PTR savedWindowProc_ = 0;
  LONG_PTR savedUserData_ = 0;  // the host's own value, put back with the procedure
};

}  // namespace npz
