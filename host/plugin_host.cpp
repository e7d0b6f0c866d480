/*
 * Takes a plug-in through the life a browser gives it: Load maps the file, Start has the plug-in
 * fill the function table, and the instance calls then go through that table. Load and Start must
 * therefore succeed before an instance is made. Both ways of giving an instance a window meet in
 * SetWindowOf. Destruction unhooks and unloads but does not call NP_Shutdown, so callers run Stop
 * themselves.
 */
#include "host/plugin_host.h"

namespace npzhost {

// The probe goes first because removing its hooks touches the plug-in's import table, which is
// mapped only while the library is loaded.
PluginHost::~PluginHost() {
  probe_.reset();
  library_.Unload();
}

bool PluginHost::Load(const std::wstring& path, std::string* error, bool hookImports) {
  if (!library_.Load(path, error)) return false;
  // Hooking follows the load, so calls the plug-in makes while being loaded go unobserved.
  if (hookImports) probe_ = std::make_unique<PlatformProbe>(library_.Module());
  return true;
}

bool PluginHost::Start(std::string* error, bool extendedTable) {
  functions_ = NPPluginFuncs{};
  // The size is set before the call because it tells the plug-in how much of the table it may
  // fill.
  functions_.size = sizeof(NPPluginFuncs);
  NPError result = library_.GetEntryPoints(&functions_);
  if (result != NPERR_NO_ERROR) {
    *error = "NP_GetEntryPoints refused: " + NPErrorName(result);
    return false;
  }
  result = library_.Initialize(browser_.HostTable(extendedTable));
  if (result != NPERR_NO_ERROR) {
    *error = "NP_Initialize refused: " + NPErrorName(result);
    return false;
  }
  return true;
}

void PluginHost::Stop() {
  // The pointer is null when no library is loaded; Stop then does nothing.
  if (library_.Shutdown) library_.Shutdown();
}

NPError PluginHost::NewInstance(HostInstance* instance, bool withWindow) {
  instance->browserNpp = nullptr;
  return NewInstanceAt(instance, withWindow);
}

NPError PluginHost::NewInstanceFreedOnDestroy(HostInstance* instance) {
  instance->browserNpp = browser_.NewNpp();
  if (!instance->browserNpp) return NPERR_OUT_OF_MEMORY_ERROR;
  return NewInstanceAt(instance, true);
}

NPError PluginHost::NewInstanceAt(HostInstance* instance, bool withWindow) {
  static char type[] = "application/zomtri";
  static char name0[] = "type", name1[] = "width";
  static char value0[] = "application/zomtri", value1[] = "1";
  char* names[] = {name0, name1};
  char* values[] = {value0, value1};
  instance->npp = NPP_t{};
  NPError result = functions_.newp(type, instance->Npp(), 1 /* embedded */, 2, names, values,
                                   nullptr);
  // A refused NPP_New returns here, so no window is made for an instance that does not exist.
  if (result != NPERR_NO_ERROR || !withWindow) return result;
  return SetWindow(instance);
}

NPError PluginHost::NewElementInstance(HostInstance* instance,
                                       const std::vector<const char*>& names,
                                       const std::vector<const char*>& values) {
  static char type[] = "application/zomtri";
  instance->browserNpp = nullptr;
  instance->npp = NPP_t{};
  // Only `names` is counted, so `values` must hold at least as many entries.
  return functions_.newp(type, instance->Npp(), 1 /* embedded */,
                         static_cast<int16_t>(names.size()), const_cast<char**>(names.data()),
                         const_cast<char**>(values.data()), nullptr);
}

NPError PluginHost::SetWindow(HostInstance* instance, uint32_t width, uint32_t height) {
  return SetWindowOf(instance, std::make_unique<HostWindow>(), width, height);
}

NPError PluginHost::SetChildWindow(HostInstance* instance, HWND parent, uint32_t width,
                                   uint32_t height) {
  return SetWindowOf(instance, std::make_unique<HostWindow>(parent), width, height);
}

NPError PluginHost::SetWindowOf(HostInstance* instance, std::unique_ptr<HostWindow> window,
                                uint32_t width, uint32_t height) {
  // The instance owns the window before the plug-in sees its handle, so the window outlives this
  // call; one from an earlier call is replaced.
  instance->window = std::move(window);
  NPWindow description{};
  description.window = instance->window->Handle();
  description.width = width;
  description.height = height;
  description.type = 1;  // a window, not a drawable
  return functions_.setwindow(instance->Npp(), &description);
}

NPError PluginHost::Destroy(HostInstance* instance) {
  NPError result = functions_.destroy(instance->Npp(), nullptr);
  // The NPP is freed whatever NPP_Destroy answered.
  if (instance->browserNpp) browser_.FreeNpp(instance->browserNpp);
  return result;
}

NPObject* PluginHost::ScriptableObject(HostInstance* instance, NPError* error) {
  // Preset to null so that a plug-in that writes nothing yields null; `error` tells a refusal
  // apart.
  NPObject* object = nullptr;
  NPError result = functions_.getvalue(instance->Npp(), NPPVpluginScriptableNPObject, &object);
  if (error) *error = result;
  return object;
}

}  // namespace npzhost
