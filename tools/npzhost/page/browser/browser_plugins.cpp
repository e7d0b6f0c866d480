#include "tools/npzhost/page/browser/browser_plugins.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/twin_host.h"
#include "tools/npzhost/operations/output_format.h"

namespace npzhost::page {

BrowserPlugins::BrowserPlugins(const PageRunOptions& options, std::wstring chosenPath,
                               cli::PeArch browser, PageReport& report, PageVerdict& verdict,
                               std::ostream& err, std::function<double()> secondsLeft,
                               KeptPluginHost& kept, bool endsWithPage)
    : options_(options),
      chosenPath_(std::move(chosenPath)),
      browser_(browser),
      report_(report),
      verdict_(verdict),
      err_(err),
      secondsLeft_(std::move(secondsLeft)),
      kept_(kept),
      endsWithPage_(endsWithPage),
      host_(kept.HostFor(chosenPath_)) {
  host_.onProcessEnd = [this](const plugin_process::ProcessEnd& end) { ProcessEnded(end); };
  kept_.secondsLeft = secondsLeft_;
  kept_.onHang = [this](const std::string& call, double seconds) {
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g", seconds);
    const std::string plugin = cli::EscapeControls(cli::Utf8(chosenPath_));
    report_.PluginProcess("plugin_not_responding",
                          "plugin not responding: " + plugin + ", in " + call + " for " + waited +
                              " s",
                          plugin, call, std::string(waited) + " s");
  };
  if (!kept_.Ready()) return;
  // A page before loaded it: what it holds now is no leak of this page's.
  started_ = true;
  before_ = host_.Remains();
  report_.Note("plug-in", "kept loaded " + Where());
}

BrowserPlugins::~BrowserPlugins() {
  host_.onProcessEnd = nullptr;
  kept_.onHang = nullptr;
  kept_.secondsLeft = nullptr;
  // Gone without its check (the runner itself failed): nothing of it is kept.
  if (started_) kept_.End();
}

std::string BrowserPlugins::Where() {
  const plugin_process::PluginProcess* process = host_.Process();
  return cli::Utf8(chosenPath_) +
         (process ? " (process " + std::to_string(process->ProcessId()) + ")" : "");
}

bool BrowserPlugins::Load() {
  if (started_) return true;
  if (fatal_) return false;
  const std::string path = cli::EscapeControls(cli::Utf8(chosenPath_));
  // A DLL the browser's process loads; out of process, the process is of its architecture.
  cli::PeCheck check = cli::CheckPeFile(chosenPath_, browser_);
  if (options_.inProcess && check.verdict == cli::PeVerdict::Loadable) {
    check = cli::CheckPeFile(chosenPath_);
  }
  std::string error = check.reason;
  const bool loadable = check.verdict == cli::PeVerdict::Loadable;
  if (!loadable || !PrepareProcess(check.arch, &error) || !host_.Load(chosenPath_, &error)) {
    err_ << "npzhost: " << path << ": " << error << "\n";
    fatal_ = cli::kExitNotAPlugin;
    verdict_.Fail(FailureKind::PluginNotLoadable, path + ": " + error);
    return false;
  }
  if (!host_.Start(&error)) {
    err_ << "npzhost: " << path << ": " << error << "\n";
    fatal_ = cli::kExitPluginRefused;
    verdict_.Fail(FailureKind::PluginStartRefused, path + ": " + error);
    return false;
  }
  started_ = true;
  kept_.MarkReady();
  report_.Note("plug-in", "loaded " + Where());
  return true;
}

bool BrowserPlugins::PrepareProcess(cli::PeArch arch, std::string* error) {
  if (options_.inProcess) return true;
  plugin_process::ProcessSettings settings;
  // The plug-in side is this program again, or its twin for the other
  // architecture; NPZHOST_PLUGIN_PROCESS names another program for it (the
  // tests' hostile plug-in side).
  wchar_t named[MAX_PATH * 4];
  const DWORD namedLength =
      GetEnvironmentVariableW(L"NPZHOST_PLUGIN_PROCESS", named, MAX_PATH * 4);
  if (namedLength > 0 && namedLength < MAX_PATH * 4) {
    settings.program.assign(named, namedLength);
  } else if (arch == cli::HostArch()) {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    settings.program.assign(self, length);
  } else {
    settings.program = cli::PluginProcessProgram(arch);
    if (settings.program.empty()) {
      *error += std::string(error->empty() ? "" : ": ") + "no " + cli::ArchName(arch) + " " +
                cli::NpzhostFor(arch) + " beside this npzhost to host it";
      return false;
    }
  }
  settings.hangReportSeconds = options_.pluginHangUiSeconds;
  settings.hangEndSeconds = options_.pluginTimeoutSeconds;
  kept_.RunOutOfProcess(settings);
  return true;
}

void BrowserPlugins::ProcessEnded(const plugin_process::ProcessEnd& end) {
  using Cause = plugin_process::ProcessEnd::Cause;
  processEnded_ = true;
  const std::string plugin = cli::EscapeControls(cli::Utf8(chosenPath_));
  if (end.cause == Cause::Crashed) {
    report_.PluginProcess("plugin_crashed", "plugin crashed: " + plugin + " (" + end.what + ")",
                          plugin, end.call, end.what, FailureKind::PluginCrashed);
  } else {
    // Ended at the page's --timeout, the page's own timeout is the failure,
    // unless the call had already been reported as not answering: then the
    // deadline only came before the hang's end, and the hang is the failure.
    const bool hung = end.cause == Cause::Hung;
    const bool atDeadline = secondsLeft_ && secondsLeft_() <= 0;
    hungAtDeadline_ = hungAtDeadline_ || (hung && atDeadline);
    const std::string how = !hung      ? "the page's --timeout in " + end.call
                            : atDeadline ? "no answer in " + end.call + ", ended at the page's --timeout"
                                         : "no answer in " + end.call;
    report_.PluginProcess("plugin_stopped", "plugin stopped: " + plugin + " (" + how + ")", plugin,
                          end.call, end.what,
                          hung ? std::optional<FailureKind>(FailureKind::PluginHung)
                               : std::nullopt);
  }
  for (InstanceHolder* holder : holders_) holder->InstancesGone(end.instances);
}

void BrowserPlugins::Attach(InstanceHolder* holder) { holders_.push_back(holder); }

void BrowserPlugins::Detach(InstanceHolder* holder) {
  holders_.erase(std::remove(holders_.begin(), holders_.end(), holder), holders_.end());
}

void BrowserPlugins::CollectGone() {
  for (InstanceHolder* holder : holders_) holder->CollectGone();
  host_.CollectEndedProcess();
}

void BrowserPlugins::Stop() {
  if (!started_) {
    kept_.End();
    return;
  }
  CollectGone();
  // The page was stopped at its deadline because the plug-in did not answer.
  if (hungAtDeadline_) {
    auto& failures = verdict_.failures;
    failures.erase(std::remove_if(failures.begin(), failures.end(),
                                  [](const Failure& failure) {
                                    return failure.kind == FailureKind::Timeout;
                                  }),
                   failures.end());
  }
  PluginRemains remains = host_.Remains();
  remains.objects -= std::min(remains.objects, before_.objects);
  remains.blocks -= std::min(remains.blocks, before_.blocks);
  if (remains.objects) {
    report_.Problem("unload", Counted(remains.objects, "object") + " never released",
                    FailureKind::LeftBehind);
  }
  if (remains.blocks) {
    report_.Problem("unload", Counted(remains.blocks, "block") + " of host memory never given back",
                    FailureKind::LeftBehind);
  }
  if (remains.heapFaults) {
    report_.Problem("unload",
                    Counted(remains.heapFaults, "fault") +
                        " of the plug-in's own heap (an overrun, a write after free or a bad free)",
                    FailureKind::LeftBehind);
  }
  started_ = false;
  // An ended process is not kept: the next page starts a new one.
  if (endsWithPage_ || processEnded_) {
    kept_.End();
    return;
  }
  host_.onProcessEnd = nullptr;
  kept_.onHang = nullptr;
  kept_.secondsLeft = nullptr;
}

}  // namespace npzhost::page
