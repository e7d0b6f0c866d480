// The plug-in host a browser keeps for all its windows: the DLL loaded at
// the first instance any of them asks for, in a process of its own unless
// --in-process, or found loaded by a page of the run before, and what
// becomes of that process. As in the browsers, when
// it ends the page is not told: every instance of the plug-in is gone,
// script holding one of its objects gets "Bad NPObject as private data!",
// and the next instance starts a new process.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/page/browser/kept_plugin_host.h"
#include "tools/npzhost/page/browser/page_report.h"
#include "tools/npzhost/page/browser/page_run_options.h"
#include "tools/npzhost/page/browser/page_verdict.h"

namespace npzhost::page {

// What holds instances of the plug-in: a window's plug-in elements.
class InstanceHolder {
 public:
  virtual ~InstanceHolder() = default;
  // The plug-in's process ended under these instances (inside whatever call found it out).
  virtual void InstancesGone(const std::vector<NPP>& instances) = 0;
  // Frees what the ended process left of them, where no plug-in call is on the stack.
  virtual void CollectGone() = 0;
};

class BrowserPlugins {
 public:
  // `secondsLeft`: the page's time left, the bound of every wait for the
  // plug-in's process. `kept`: where the plug-in stays loaded between pages;
  // it goes with this page when `endsWithPage`.
  BrowserPlugins(const PageRunOptions& options, std::wstring chosenPath, cli::PeArch browser,
                 PageReport& report, PageVerdict& verdict, std::ostream& err,
                 std::function<double()> secondsLeft, KeptPluginHost& kept, bool endsWithPage);
  ~BrowserPlugins();
  BrowserPlugins(const BrowserPlugins&) = delete;
  BrowserPlugins& operator=(const BrowserPlugins&) = delete;

  // Loaded at the first instance, as browsers load a plug-in; false when it
  // cannot be, and then never again (Fatal() says how the run ends).
  bool Load();
  bool Started() const { return started_; }
  // An exit code that stops every window: the plug-in could not be loaded.
  int Fatal() const { return fatal_; }
  PluginHost& Host() { return host_; }

  void Attach(InstanceHolder* holder);
  void Detach(InstanceHolder* holder);
  // Frees what an ended process left, where no plug-in call is on the stack.
  void CollectGone();
  // Once every window has gone: what the plug-in left behind in this page,
  // then NP_Shutdown and the process's end, unless the run keeps it for the
  // pages that follow.
  void Stop();

 private:
  // The plug-in's process for a DLL of `arch`: out of process unless told otherwise.
  bool PrepareProcess(cli::PeArch arch, std::string* error);
  void ProcessEnded(const plugin_process::ProcessEnd& end);
  // "PATH", and out of process " (process ID)": where the page's plug-in runs.
  std::string Where();

  const PageRunOptions& options_;
  const std::wstring chosenPath_;
  const cli::PeArch browser_;
  PageReport& report_;
  PageVerdict& verdict_;
  std::ostream& err_;
  std::function<double()> secondsLeft_;
  KeptPluginHost& kept_;
  const bool endsWithPage_;
  PluginHost& host_;
  // What the plug-in held before this page began: a page before left it.
  PluginRemains before_;
  bool processEnded_ = false;
  bool started_ = false;
  int fatal_ = 0;
  // A call reported as not answering was still unanswered at the page's deadline.
  bool hungAtDeadline_ = false;
  std::vector<InstanceHolder*> holders_;
};

}  // namespace npzhost::page
