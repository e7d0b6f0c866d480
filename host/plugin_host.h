// A browser session with one plug-in file: load it, hook its imports, exchange
// tables, and create instances with real windows, as a browser does. Shared by
// the tests, npzhost and the benchmark.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/fake_browser.h"
#include "host/host_window.h"
#include "host/platform_probe.h"
#include "host/plugin_library.h"
#include "host/plugin_process/page_side.h"

namespace npzhost {

struct HostInstance {
  NPP_t npp{};
  std::unique_ptr<HostWindow> window;
  // Set for an instance made with NewInstanceFreedOnDestroy: its NPP is then
  // the browser's (FakeBrowser::NewNpp), freed as soon as NPP_Destroy returns
  // and still named here, so that a late call with it is a call a browser
  // would make with a dangling pointer.
  NPP browserNpp = nullptr;
  NPP Npp() { return browserNpp ? browserNpp : &npp; }
  // Out of process, where the window is the plug-in side's: what NPP_Destroy left.
  bool windowLeftSubclassed = false;
};

// What the plug-in holds of the host's at the end.
using PluginRemains = plugin_process::Remains;

class PluginHost {
 public:
  PluginHost() = default;
  // From the next Load on, the plug-in runs in a process of its own, as the
  // browsers run it: the NPAPI calls below cross a pipe, Browser() answers its
  // host calls and Probe() receives what the probe there saw. Instances are
  // made with NewElementInstance; one whose process ended answers no more,
  // and the next instance starts a new process.
  void RunOutOfProcess(const plugin_process::ProcessSettings& settings);
  bool OutOfProcess() const { return outOfProcess_; }
  // The plug-in's process has ended (crashed, hung, or ended at the deadline).
  std::function<void(const plugin_process::ProcessEnd&)> onProcessEnd;
  // Gives back what an ended process held of the page's objects; call where
  // no plug-in call is on the stack.
  void CollectEndedProcess();
  const plugin_process::PluginProcess* Process() const { return process_.get(); }
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the file and, unless told otherwise, hooks its imports (a plug-in
  // loaded unhooked runs at full speed, for measurements); calls no export yet.
  bool Load(const std::wstring& path, std::string* error, bool hookImports = true);
  // NP_GetEntryPoints then NP_Initialize, with a table longer than 172 bytes
  // when `extendedTable`. False with the NPAPI error named in `error`.
  bool Start(std::string* error, bool extendedTable = true);
  void Stop();  // NP_Shutdown

  FakeBrowser& Browser() { return browser_; }
  PlatformProbe& Probe() { return *probe_; }  // only when loaded with hooks
  bool Hooked() const { return probe_ != nullptr; }
  PluginLibrary& Library() { return library_; }
  NPPluginFuncs& Functions() { return functions_; }

  // NPP_New with the MIME type and a couple of element attributes; then, when
  // `withWindow`, NPP_SetWindow with a fresh window.
  NPError NewInstance(HostInstance* instance, bool withWindow = true);
  // The same, with the NPP in the browser's memory, freed by Destroy as soon
  // as NPP_Destroy returns, as a browser may free it.
  NPError NewInstanceFreedOnDestroy(HostInstance* instance);
  // NPP_New for one element of a page (mode NP_EMBED): its attribute names
  // and values as the browser passes them; a null value stands as null.
  NPError NewElementInstance(HostInstance* instance, const std::vector<const char*>& names,
                             const std::vector<const char*>& values);
  // NPP_SetWindow with a fresh window of `width` by `height` pixels.
  NPError SetWindow(HostInstance* instance, uint32_t width = 100, uint32_t height = 100);
  // NPP_SetWindow with a fresh child window of `parent`.
  NPError SetChildWindow(HostInstance* instance, HWND parent, uint32_t width = 100,
                         uint32_t height = 100);
  // NPP_Destroy; then the NPP freed at once for an instance that asked for it
  // (which is therefore destroyed once).
  NPError Destroy(HostInstance* instance);
  // NPP_GetValue(NPPVpluginScriptableNPObject): the host's own reference, or null.
  NPObject* ScriptableObject(HostInstance* instance, NPError* error = nullptr);
  // After Destroy: the plug-in left its window subclassed.
  bool WindowLeftSubclassed(const HostInstance* instance) const;
  // Objects never released, host memory never given back and faults of the
  // plug-in's own guarded heap, on every side.
  PluginRemains Remains();

 private:
  FakeBrowser browser_;
  PluginLibrary library_;
  std::unique_ptr<PlatformProbe> probe_;
  NPPluginFuncs functions_{};
  bool outOfProcess_ = false;
  plugin_process::ProcessSettings processSettings_;
  std::unique_ptr<plugin_process::PluginProcess> process_;
  std::wstring path_;
  bool extendedTable_ = true;

  bool StartProcess(std::string* error);

  NPError SetWindowOf(HostInstance* instance, std::unique_ptr<HostWindow> window, uint32_t width,
                      uint32_t height);
  NPError NewInstanceAt(HostInstance* instance, bool withWindow);
};

}  // namespace npzhost
