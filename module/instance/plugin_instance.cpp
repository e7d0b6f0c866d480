#include "module/instance/plugin_instance.h"

#include "module/common/window_long.h"
#include "module/entry/host_functions.h"
#include "module/instance/plugin_window.h"
#include "module/script/scriptable_plugin_object.h"

namespace npz {

PluginInstance::PluginInstance(NPP owner) : owner_(owner) {
  HRESULT result = CoInitialize(nullptr);
  comInitialised_ = result == S_OK || result == S_FALSE;
}

void PluginInstance::End() {
  if (creatingObject_) {
    // The host ended the instance while activating the control dispatched
    // messages; the creation is still on the stack and returns here.
    RestoreWindow();
    endAfterCreation_ = true;
    return;
  }
  delete this;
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
  if (ScriptablePluginObject* object = scriptObject_) {
    scriptObject_ = nullptr;
    // The host may keep the object past this instance. Its control goes now,
    // while this thread's COM still holds the server's code, and the object
    // stops reaching the host for an NPP that is about to end.
    object->DetachFromInstance();
    NPN_ReleaseObject(object);
  }
  if (comInitialised_) CoUninitialize();
}

void PluginInstance::SetWindow(HWND window) {
  if (initialised_ || !window) return;
  window_ = window;
  savedWindowProc_ =
      SetWindowValue(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PluginWindowProc));
  savedUserData_ = SetWindowValue(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  initialised_ = true;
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
    if (endAfterCreation_) {
      delete this;  // releases the new object with the rest
      return nullptr;
    }
  }
  if (scriptObject_) NPN_RetainObject(scriptObject_);
  return scriptObject_;
}

}  // namespace npz
