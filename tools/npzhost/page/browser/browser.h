// The browser of one page run: the clock every window's deadline counts
// from, the plug-ins it found and the host it keeps for them, the
// click-to-play state, its one loader, and the report and verdict its
// windows write to.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "tools/npzhost/page/browser/browser_plugins.h"
#include "tools/npzhost/page/browser/kept_plugin_host.h"
#include "tools/npzhost/page/browser/page_report.h"
#include "tools/npzhost/page/browser/page_run_options.h"
#include "tools/npzhost/page/browser/page_verdict.h"
#include "tools/npzhost/page/browser/plugin_finder.h"
#include "tools/npzhost/page/browser/plugin_state.h"
#include "tools/npzhost/page/engine/script_engine.h"
#include "tools/npzhost/page/loader/page_loader.h"

namespace npzhost::page {

// Where a page of a run of several also goes.
struct PageOutputs {
  PageVerdict* verdict = nullptr;      // filled in with what the page's run found
  std::ostream* jsonReport = nullptr;  // every event as a JSON line naming the page too
  std::string pageName;
  bool nameInOutput = false;           // the JSON lines of `out` name the page too
  std::string header;                  // the plain line that opens the page's lines
  // Called as the whole run goes to the npzhost of the other architecture.
  std::function<void()> beforeTwin;
  // The plug-in kept loaded for the run's pages; null: it goes with the page.
  KeptPluginHost* keptPlugins = nullptr;
};

class Browser {
 public:
  Browser(const PageRunOptions& options, std::ostream& out, std::ostream& err,
          const PageOutputs& outputs = {});
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // The clock starts, the plug-ins are found and the click-to-play state
  // chosen. False when the npzhost of the other architecture ran the whole
  // page instead: TwinStatus() is its exit status.
  bool Start();
  std::optional<int> TwinStatus() const { return found_.twinStatus; }
  // Once its last window has gone: what the plug-in left behind, then its end.
  void Finish();

  const PageRunOptions& Options() const { return options_; }
  PageReport& Report() { return report_; }
  PageVerdict& Verdict() { return verdict_; }
  std::ostream& Err() { return err_; }
  // Whether a report of the run's wants every event's detail.
  bool JsonReport() const { return jsonReport_; }
  const ScriptClock& Clock() const { return clock_; }
  double SecondsLeft() const;
  const FoundPlugins& Plugins() const { return found_; }
  const PluginStateChoice& PluginState() const { return pluginState_; }
  BrowserPlugins& PluginHost() { return *pluginHost_; }
  const PageLoader& Loader() const { return loader_; }

 private:
  const PageRunOptions& options_;
  PageReport report_;
  std::ostream& err_;
  PageVerdict ownVerdict_;
  PageVerdict& verdict_;
  const bool jsonReport_;
  const std::string header_;
  const std::function<void()> beforeTwin_;
  KeptPluginHost ownPlugins_;
  KeptPluginHost& keptPlugins_;
  ScriptClock clock_;
  FoundPlugins found_;
  PluginStateChoice pluginState_;
  std::unique_ptr<BrowserPlugins> pluginHost_;
  PageLoader loader_;
};

}  // namespace npzhost::page
