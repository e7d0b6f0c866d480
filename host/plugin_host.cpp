#include "host/plugin_host.h"

namespace npzhost {

PluginHost::~PluginHost() {
  process_.reset();
  probe_.reset();
  library_.Unload();
}

void PluginHost::RunOutOfProcess(const plugin_process::ProcessSettings& settings) {
  outOfProcess_ = true;
  processSettings_ = settings;
  processSettings_.onEnd = [this](const plugin_process::ProcessEnd& end) {
    if (onProcessEnd) onProcessEnd(end);
  };
}

bool PluginHost::StartProcess(std::string* error) {
  process_.reset();
  process_ = std::make_unique<plugin_process::PluginProcess>(browser_, *probe_, processSettings_);
  return process_->Load(path_, error);
}

void PluginHost::CollectEndedProcess() {
  if (process_ && !process_->Alive()) process_->ReleaseWhatItHeld();
}

bool PluginHost::Load(const std::wstring& path, std::string* error, bool hookImports) {
  if (outOfProcess_) {
    path_ = path;
    probe_ = std::make_unique<PlatformProbe>();
    return StartProcess(error);
  }
  if (!library_.Load(path, error)) return false;
  if (hookImports) probe_ = std::make_unique<PlatformProbe>(library_.Module());
  return true;
}

bool PluginHost::Start(std::string* error, bool extendedTable) {
  if (outOfProcess_) {
    extendedTable_ = extendedTable;
    return process_->Initialize(extendedTable, error);
  }
  functions_ = NPPluginFuncs{};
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
  if (outOfProcess_) {
    if (process_ && process_->Alive()) process_->Shutdown();
    return;
  }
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
  if (outOfProcess_) {
    if (!process_ || !process_->Alive()) {
      CollectEndedProcess();
      std::string error;
      if (!StartProcess(&error) || !process_->Initialize(extendedTable_, &error)) {
        return NPERR_MODULE_LOAD_FAILED_ERROR;
      }
    }
    return process_->NewInstance(instance->Npp(), names, values);
  }
  return functions_.newp(type, instance->Npp(), 1 /* embedded */,
                         static_cast<int16_t>(names.size()), const_cast<char**>(names.data()),
                         const_cast<char**>(values.data()), nullptr);
}

NPError PluginHost::SetWindow(HostInstance* instance, uint32_t width, uint32_t height) {
  if (outOfProcess_) return process_->SetWindow(instance->Npp(), width, height, false);
  return SetWindowOf(instance, std::make_unique<HostWindow>(), width, height);
}

NPError PluginHost::SetChildWindow(HostInstance* instance, HWND parent, uint32_t width,
                                   uint32_t height) {
  // Out of process the plug-in side makes the window, a child of its own.
  if (outOfProcess_) return process_->SetWindow(instance->Npp(), width, height, true);
  return SetWindowOf(instance, std::make_unique<HostWindow>(parent), width, height);
}

NPError PluginHost::SetWindowOf(HostInstance* instance, std::unique_ptr<HostWindow> window,
                                uint32_t width, uint32_t height) {
  instance->window = std::move(window);
  NPWindow description{};
  description.window = instance->window->Handle();
  description.width = width;
  description.height = height;
  description.type = 1;  // a window, not a drawable
  // The real window takes the size NPP_SetWindow tells, as its client area,
  // with no minimum of a top-level window's (a message-only one is such).
  RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  HWND handle = instance->window->Handle();
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(handle, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(handle, GWL_EXSTYLE)));
  SetWindowPos(handle, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
  return functions_.setwindow(instance->Npp(), &description);
}

NPError PluginHost::Destroy(HostInstance* instance) {
  if (outOfProcess_) {
    return process_ ? process_->Destroy(instance->Npp(), &instance->windowLeftSubclassed)
                    : NPError(NPERR_INVALID_INSTANCE_ERROR);
  }
  NPError result = functions_.destroy(instance->Npp(), nullptr);
  if (instance->browserNpp) browser_.FreeNpp(instance->browserNpp);
  return result;
}

NPObject* PluginHost::ScriptableObject(HostInstance* instance, NPError* error) {
  if (outOfProcess_) return process_->ScriptableObject(instance->Npp(), error);
  NPObject* object = nullptr;
  NPError result = functions_.getvalue(instance->Npp(), NPPVpluginScriptableNPObject, &object);
  if (error) *error = result;
  return object;
}

bool PluginHost::WindowLeftSubclassed(const HostInstance* instance) const {
  if (outOfProcess_) return instance->windowLeftSubclassed;
  return instance->window &&
         instance->window->CurrentProcedure() != HostWindow::OriginalProcedure();
}

PluginRemains PluginHost::Remains() {
  PluginRemains remains;
  // The plug-in side first: its answer carries its last releases of page objects.
  if (outOfProcess_ && process_ && process_->Alive()) remains = process_->PluginSideRemains();
  if (!outOfProcess_ && probe_) remains.heapFaults = probe_->TakeHeapFaults().size();
  const size_t pageModelObjects = 2;  // its own window and location, never handed out here
  remains.objects += browser_.LiveObjectCount() - pageModelObjects;
  remains.blocks += browser_.LiveAllocations();
  return remains;
}

}  // namespace npzhost
