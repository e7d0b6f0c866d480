#include "module/instance/plugin_instance.h"

#include "module/entry/host_functions.h"
#include "module/instance/plugin_window.h"
#include "module/script/scriptable_plugin_object.h"

namespace npz {

PluginInstance::PluginInstance(NPP owner) : owner_(owner) {
  HRESULT result = CoInitialize(nullptr);
  comInitialised_ = result == S_OK || result == S_FALSE;
}

PluginInstance::~PluginInstance() {
  if (window_ && savedWindowProc_) {
    SetWindowLongA(window_, GWL_WNDPROC, savedWindowProc_);
  }
  window_ = nullptr;
  initialised_ = false;
  if (scriptObject_) NPN_ReleaseObject(scriptObject_);
  scriptObject_ = nullptr;
  // Last: the script object may still release its control above.
  if (comInitialised_) CoUninitialize();
}

void PluginInstance::SetWindow(HWND window) {
  if (initialised_ || !window) return;
  window_ = window;
  savedWindowProc_ =
      SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(&PluginWindowProc));
  SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG>(this));
  initialised_ = true;
}

NPObject* PluginInstance::GetScriptableObject() {
  if (!scriptObject_) {
    scriptObject_ = NPN_CreateObject(owner_, &ScriptablePluginObjectClass);
  }
  if (scriptObject_) NPN_RetainObject(scriptObject_);
  return scriptObject_;
}

}  // namespace npz
