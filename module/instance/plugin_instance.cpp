#include "module/instance/plugin_instance.h"

#include "module/common/window_long.h"
#include "module/entry/host_functions.h"
#include "module/instance/plugin_window.h"
#include "module/script/scriptable_plugin_object.h"

namespace npz {

namespace {
// Instances ended while the creation of their object or an operation of it
// ran, whose teardown waits for that code to return.
PluginInstance* g_waitingInstances;
}  // namespace

PluginInstance::PluginInstance(NPP owner) : owner_(owner) {
  HRESULT result = CoInitialize(nullptr);
  comInitialised_ = result == S_OK || result == S_FALSE;
}

void PluginInstance::End() {
  // At once, whatever is on the stack: the window goes back, and the object
  // asks the host nothing more for this instance.
  RestoreWindow();
  if (scriptObject_) scriptObject_->ForgetInstance();
  // The host ended the instance from inside the creation of the object
  // (activating the control dispatched messages) or inside an operation of
  // it (a host call, or the control's own method). That code is still on
  // the stack and uses the control; the rest waits until it returns.
  if (creatingObject_ || operations_ != 0) {
    if (!ended_) {
      nextWaiting_ = g_waitingInstances;
      g_waitingInstances = this;
    }
    ended_ = true;
    return;
  }
  delete this;
}

bool PluginInstance::TakesOverDeallocation(ScriptablePluginObject* object) {
  for (PluginInstance* waiting = g_waitingInstances; waiting; waiting = waiting->nextWaiting_) {
    if (waiting->scriptObject_ == object) {
      waiting->objectFreedByHost_ = true;
      return true;
    }
  }
  return false;
}

PluginInstance::Operation::Operation(NPP npp)
    : instance_(npp ? static_cast<PluginInstance*>(npp->pdata) : nullptr) {
  if (instance_) ++instance_->operations_;
}

PluginInstance::Operation::~Operation() {
  if (!instance_) return;
  if (--instance_->operations_ == 0 && instance_->ended_) instance_->End();
}

void PluginInstance::RestoreWindow() {
  if (window_ && savedWindowProc_) {
    SetWindowValue(window_, GWLP_WNDPROC, savedWindowProc_);
    SetWindowValue(window_, GWLP_USERDATA, savedUserData_);
  }
  window_ = nullptr;
  initialised_ = false;
}

PluginInstance::~PluginInstance() {
  RestoreWindow();
  if (ended_) {
    PluginInstance** link = &g_waitingInstances;
    while (*link != this) link = &(*link)->nextWaiting_;
    *link = nextWaiting_;
  }
  if (ScriptablePluginObject* object = scriptObject_) {
    scriptObject_ = nullptr;
    // The host may keep the object past this instance. Its control goes now,
    // while this thread's COM still holds the server's code, and the object
    // stops reaching the host for an NPP that is about to end.
    object->DetachFromInstance();
    // One the host has freed already is the host's no more: it goes here.
    if (objectFreedByHost_) {
      delete object;
    } else {
      NPN_ReleaseObject(object);
    }
  }
  if (comInitialised_) CoUninitialize();
}

void PluginInstance::SetWindow(HWND window) {
  if (initialised_ || !window) return;
  const LONG_PTR ours = reinterpret_cast<LONG_PTR>(&PluginWindowProc);
  const LONG_PTR previous = SetWindowValue(window, GWLP_WNDPROC, ours);
  // A window always has a procedure, so 0 is a refusal (a window of another
  // process, say): nothing is subclassed or borrowed, and the next handle
  // is tried again.
  if (!previous) return;
  initialised_ = true;
  // Another instance was handed this window first and subclassed it; that
  // one puts it back. This one leaves the window as it is.
  if (previous == ours) return;
  window_ = window;
  savedWindowProc_ = previous;
  savedUserData_ = SetWindowValue(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NPObject* PluginInstance::GetScriptableObject() {
  // Activating the control may dispatch messages and so bring the host back
  // here before the first object exists; that request gets none rather than
  // a second object that one of the two requests would then leak.
  if (creatingObject_) return nullptr;
  if (!scriptObject_) {
    creatingObject_ = true;
    NPObject* created = NPN_CreateObject(owner_, &ScriptablePluginObjectClass);
    creatingObject_ = false;
    // The host builds it with this class table, so it is one of ours.
    scriptObject_ = static_cast<ScriptablePluginObject*>(created);
    if (ended_) {
      delete this;  // releases the new object with the rest
      return nullptr;
    }
  }
  if (scriptObject_) NPN_RetainObject(scriptObject_);
  return scriptObject_;
}

}  // namespace npz
