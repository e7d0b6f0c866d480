#include "tools/npzhost/page/browser/browser.h"

namespace npzhost::page {

Browser::Browser(const PageRunOptions& options, std::ostream& out, std::ostream& err,
                 const PageOutputs& outputs)
    : options_(options),
      report_(out, options.json, options.trace),
      err_(err),
      verdict_(outputs.verdict ? *outputs.verdict : ownVerdict_),
      jsonReport_(outputs.jsonReport != nullptr),
      header_(outputs.header),
      beforeTwin_(outputs.beforeTwin),
      keptPlugins_(outputs.keptPlugins ? *outputs.keptPlugins : ownPlugins_),
      loader_(options.mappings, report_) {
  if (outputs.jsonReport) report_.AddJsonSink(*outputs.jsonReport);
  report_.NamePage(outputs.pageName, outputs.nameInOutput);
  report_.RecordInto(&verdict_);
}

bool Browser::Start() {
  // The bound of --timeout runs from the first byte of the page read.
  clock_ = ClockStartingNow();
  // The plug-in first: where the twin runs it, the twin runs every page.
  found_ = FindPlugins(options_, report_, beforeTwin_);
  if (found_.twinStatus) {
    verdict_.ranInTwin = true;
    return false;
  }
  pluginState_ = ChoosePluginState(options_.pluginState, options_.profileDir, found_.chosenPath);
  if (!options_.pluginState.empty() || !options_.profileDir.empty()) {
    report_.Note("plug-in", "state " + pluginState_.state + " (" + pluginState_.why + ")");
  }
  // The command line refuses the clicks where it settles the state; a
  // profile's is known only now.
  if (options_.activateAfterSeconds >= 0 && pluginState_.state != "ask") {
    report_.Print("warning", "--activate-after: the plug-in's state is " + pluginState_.state +
                                 " (" + pluginState_.why + "): no element waits for its clicks");
  }
  if (!header_.empty()) report_.Header(header_);
  // After the header: a plug-in kept from the page before is this page's news.
  pluginHost_ = std::make_unique<BrowserPlugins>(options_, found_.chosenPath, found_.browser, report_,
                                                 verdict_, err_, [this] { return SecondsLeft(); },
                                                 keptPlugins_, &keptPlugins_ == &ownPlugins_);
  return true;
}

double Browser::SecondsLeft() const {
  return options_.timeoutSeconds - MsSince(clock_) / 1000.0;
}

void Browser::Finish() {
  if (pluginHost_) pluginHost_->Stop();
}

}  // namespace npzhost::page
