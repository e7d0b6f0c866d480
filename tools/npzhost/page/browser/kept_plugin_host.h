// The plug-in host a run keeps across its pages, as a browser keeps a
// plug-in's process while it runs: the first page that asks for the DLL
// loads it, the pages that follow reuse it, and it ends (NP_Shutdown, then
// the process's end) when the run ends, when the process ended under a page,
// or when the page's browser asks for it to go. Each page's browser binds
// its own report to it while it runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/plugin_host.h"

namespace npzhost::page {

class KeptPluginHost {
 public:
  KeptPluginHost() = default;
  ~KeptPluginHost() { End(); }
  KeptPluginHost(const KeptPluginHost&) = delete;
  KeptPluginHost& operator=(const KeptPluginHost&) = delete;

  // The host for the DLL at `path`: the kept one when it is loaded from it,
  // else a new one, not yet loaded (the one before ends first).
  PluginHost& HostFor(const std::wstring& path);
  // Loaded and started, so a page that follows finds it ready.
  bool Ready() const { return ready_; }
  void MarkReady() { ready_ = true; }
  // NP_Shutdown and the process's end; the next HostFor makes a new host.
  // The host itself stays until then: the page's window may still hold it.
  void End();

  // The process's settings, their hooks reaching whichever page binds them.
  void RunOutOfProcess(plugin_process::ProcessSettings settings);
  std::function<void(const std::string& call, double seconds)> onHang;
  std::function<double()> secondsLeft;

 private:
  std::unique_ptr<PluginHost> host_;
  std::wstring path_;
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace npzhost::page
