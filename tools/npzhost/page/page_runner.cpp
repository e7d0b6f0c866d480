#include "tools/npzhost/page/page_runner.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "host/plugin_host.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/discovery/twin_host.h"
#include "tools/npzhost/operations/operations_command.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/engine_object.h"
#include "tools/npzhost/page/navigator_plugins.h"
#include "tools/npzhost/page/page_encoding.h"
#include "tools/npzhost/page/page_file.h"
#include "tools/npzhost/page/page_location.h"
#include "tools/npzhost/page/page_report.h"
#include "tools/npzhost/page/page_resources.h"
#include "tools/npzhost/page/page_runtime_source.h"
#include "tools/npzhost/page/plugin_bridge.h"
#include "tools/npzhost/page/plugin_state.h"
#include "tools/npzhost/page/engine/script_engine.h"

namespace npzhost::page {

namespace {

// navigator.oscpu: the 64-bit browser says so.
std::string BrowserCpu(bool sixtyFourBit) {
  return sixtyFourBit ? "Windows NT 6.1; Win64; x64" : "Windows NT 6.1";
}

cli::PeArch ArchNamed(const std::string& name) {
  if (name == "x86") return cli::PeArch::kX86;
  if (name == "x64") return cli::PeArch::kX64;
  return cli::PeArch::kUnknown;
}

const char kRuntimeFile[] = "(page runtime)";
const char kDomLibraryFile[] = "(DOM library)";
// NPP_New's argc is a 16-bit count.
const size_t kMaxArguments = 32767;

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
  return length && length < MAX_PATH * 4 ? std::wstring(buffer, length) : path;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A resource as the page names it, with the URL that names where it differs.
std::string Shown(const std::string& reference, const std::string& url) {
  return reference == url || url.rfind("file:", 0) == 0 ? reference : reference + " (" + url + ")";
}

// A place in the page, for the line of an error or of what runs now.
ScriptError Place(const std::string& file, int line, const std::string& message = "") {
  ScriptError place;
  place.message = message;
  place.file = file;
  place.line = line;
  return place;
}

// "1 object", "2 objects".
std::string Count(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

struct EmbeddedElement {
  HostInstance instance;
  bool live = false;
  bool crashed = false;  // its plug-in's process ended under it; its objects still to be freed
  std::string label;
  int handle = -1;
};

class PageRun {
 public:
  PageRun(const PageRunOptions& options, std::ostream& out, std::ostream& err,
          const PageOutputs& outputs)
      : options_(options),
        report_(out, options.json, options.trace),
        err_(err),
        verdict_(outputs.verdict ? *outputs.verdict : ownVerdict_),
        jsonReport_(outputs.jsonReport != nullptr) {
    if (outputs.jsonReport) report_.AddJsonSink(*outputs.jsonReport);
    report_.NamePage(outputs.pageName, outputs.nameInOutput);
    header_ = outputs.header;
    beforeTwin_ = outputs.beforeTwin;
    report_.RecordInto(&verdict_);
  }

  int Run();
  // After Run: what the reports left out of the page's console, told to them.
  void EndReports() { report_.EndPage(); }

 private:
  int Prepare();
  void FindPlugins();
  bool LoadPlugin();
  void CreateEngine();
  bool StartRuntime();
  void Parse();
  void RunEventLoop();
  void RunUnloadEvents();
  void Unload();
  bool Stopped() const {
    return fatal_ != 0 || (engine_ && (engine_->TimedOut() || engine_->MemoryCapReached()));
  }
  // Runs a function of the event loop's; reports its uncaught error.
  void CallAndReport(const ScriptValue& function);
  // Calls a method of the page runtime; reports what it throws.
  ScriptOutcome CallRuntime(const char* method, const std::vector<ScriptValue>& arguments = {});
  // The checkpoint after a script or a callback: its Promise jobs, then the
  // rejections none of them handled.
  void PerformMicrotaskCheckpoint();
  // The error as the page runtime describes it (window.onerror told first).
  ScriptError DescribeError(const ScriptValue& error);
  void ReportError(const ScriptError& error, FailureKind kind = FailureKind::UncaughtError);
  // What script threw, reported; `file` names where it ran when the error does not.
  void ReportFailure(const ScriptValue& thrown, const std::string& file = "");
  void ReportTimeout(const ScriptError& error);
  // The memory cap reached: with the error it threw, else placed at `where`.
  void ReportMemoryCap(const ScriptValue& thrown, const ScriptError& where);
  // Script that ended well may still have met the cap (a failure it caught)
  // or the deadline (between two Promise jobs): the page is stopped either
  // way, and that is its verdict.
  void ReportStop();
  std::string PageInfoJson() const;
  int Instantiate(const std::string& elementJson);
  void DestroyElement(EmbeddedElement& element, bool atUnload);
  // The plug-in's process for a DLL of `arch`: out of process unless told otherwise.
  bool PreparePluginProcess(cli::PeArch arch, std::string* error);
  // With --in-process, a browser of the other architecture is its npzhost:
  // false when that one ran the page.
  bool HandToTwin();
  // The plug-in's process ended: found inside whatever call it was in.
  void PluginProcessEnded(const plugin_process::ProcessEnd& end);
  // Frees what an ended process left, where no plug-in call is on the stack.
  void CollectCrashedInstances();
  bool RunScript(bool isInline, const std::string& text, int line, const std::string& charset);
  // A script or style sheet the page names, decoded; false with what was tried.
  bool ReadResource(const std::string& kind, const std::string& reference, const std::string& charset,
                    std::string* text, std::string* from, int line = 0);
  // One script's source, run; its uncaught error reported; then, unless
  // page script is still on the stack, the microtask checkpoint.
  void RunProgram(const std::string& source, const std::string& file, int line);
  std::string SourceLine(const std::string& file, int line) const;

  const PageRunOptions& options_;
  PageReport report_;
  std::ostream& err_;
  PageVerdict ownVerdict_;
  PageVerdict& verdict_;
  const bool jsonReport_;
  std::string header_;
  std::function<void()> beforeTwin_;
  std::wstring pagePath_;
  std::string pageName_;
  std::string html_;
  PageEncoding encoding_;
  std::unique_ptr<PageResources> resources_;
  PageLocation location_;
  std::vector<NavigatorPlugin> plugins_;
  std::wstring chosenPath_;
  PluginStateChoice pluginState_;
  std::vector<std::string> servedTypes_;

  PluginHost host_;
  bool pluginStarted_ = false;
  std::optional<int> twinStatus_;  // the twin of the other architecture ran the page
  // The browser the page runs in: --arch, else the chosen DLL's.
  cli::PeArch browser_ = cli::HostArch();
  std::unique_ptr<HostWindow> contentWindow_;
  bool contentWindowTried_ = false;
  std::vector<std::unique_ptr<EmbeddedElement>> elements_;
  std::unique_ptr<ScriptEngine> engine_;
  std::unique_ptr<EngineObjects> engineObjects_;
  std::unique_ptr<PluginBridge> bridge_;
  ScriptValue runtime_;
  NPObject* window_ = nullptr;
  NPObject* locationObject_ = nullptr;

  // What runs now, for the place of a timeout the engine cannot tell.
  ScriptError running_;
  // How many scripts and callbacks of the page's are on the stack.
  int pageScriptDepth_ = 0;
  // Each script run, by its file: the line it starts on and its text.
  std::map<std::string, std::vector<std::pair<int, std::string>>> sources_;
  int fatal_ = 0;  // an exit code that stops the page (the plug-in could not be loaded)
  bool timedOut_ = false;
  bool memoryCapped_ = false;
};

std::string DefaultUserAgent(bool sixtyFourBit) {
  return "Mozilla/5.0 (" + BrowserCpu(sixtyFourBit) + "; rv:52.0) Gecko/20100101 Firefox/52.0";
}

int PageRun::Run() {
  // The bound of --timeout runs from the first byte of the page read.
  ScriptLimits limits;
  limits.timeoutSeconds = options_.timeoutSeconds;
  // Beyond the 32-bit runner's address space the cap is all of it.
  const uint64_t limitBytes = uint64_t{options_.memoryLimitMb} * 1024 * 1024;
  limits.memoryLimitBytes = limitBytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(limitBytes);
  engine_ = std::make_unique<ScriptEngine>(limits);
  engine_->StartClock();
  // The plug-in first: where the twin runs it, the twin runs every page.
  FindPlugins();
  if (twinStatus_) {
    verdict_.ranInTwin = true;
    return *twinStatus_;
  }
  pluginState_ = ChoosePluginState(options_.pluginState, options_.profileDir, chosenPath_);
  if (!options_.pluginState.empty() || !options_.profileDir.empty()) {
    report_.Note("plug-in", "state " + pluginState_.state + " (" + pluginState_.why + ")");
  }
  if (!header_.empty()) report_.Header(header_);
  if (Prepare() != cli::kExitOk) return verdict_.Status();
  CreateEngine();
  if (StartRuntime()) {
    Parse();
    if (!Stopped()) RunEventLoop();
    if (!Stopped()) RunUnloadEvents();
    ReportStop();
  }
  Unload();
  return verdict_.Status();
}

int PageRun::Prepare() {
  pagePath_ = FullPath(cli::Wide(options_.pageFile));
  pageName_ = FileNameOf(options_.pageFile);
  std::string why;
  if (!ReadPageFile(pagePath_, &html_, &why)) {
    err_ << "npzhost: cannot read the page " << cli::EscapeControls(options_.pageFile) << ": "
         << why << "\n";
    verdict_.Fail(FailureKind::PageUnreadable, "cannot read the page: " + why);
    return cli::kExitFailed;
  }
  const std::string url = options_.url.empty() ? FileUrl(pagePath_) : options_.url;
  std::string error;
  if (!ParseLocation(url, &location_, &error)) {
    err_ << "npzhost: --url: " << cli::EscapeControls(error) << " (npzhost page --help for usage)\n";
    verdict_.Fail(FailureKind::BadAddress, "--url: " + error);
    return cli::kExitUsage;
  }
  resources_ = std::make_unique<PageResources>(FolderOf(pagePath_), location_.href, options_.mappings);
  encoding_ = DecidePageEncoding(html_, options_.encoding);
  html_ = DecodeToUtf8(html_, encoding_.name);
  return cli::kExitOk;
}

// The plug-ins navigator shows, found as the browsers find them, without
// loading any: the file --plugin names, else the search's, by the browser
// of --arch. Without it the browser is of the chosen DLL's architecture:
// this program's, else, where the one plug-in for the type is of the other
// and its npzhost is beside this one, that one's. A DLL of the other
// architecture runs in a process of that npzhost; with --in-process the
// whole page is run by that npzhost, as that browser would show it.
void PageRun::FindPlugins() {
  const cli::PeArch asked = ArchNamed(options_.arch);
  if (asked != cli::PeArch::kUnknown) browser_ = asked;
  if (!options_.pluginPath.empty()) {
    chosenPath_ = cli::Wide(options_.pluginPath);
    const cli::PeCheck check = cli::CheckPeFile(chosenPath_);
    if (asked == cli::PeArch::kUnknown && check.verdict == cli::PeVerdict::OtherArchitecture) {
      browser_ = check.arch;
    }
    if (!HandToTwin()) return;
    NavigatorPlugin plugin;
    if (NavigatorPluginOf(chosenPath_, &plugin)) plugins_.push_back(plugin);
    servedTypes_.push_back(cli::kPluginMimeType);
    report_.Note("plug-in", "--plugin " + options_.pluginPath);
    return;
  }
  cli::DiscoveryPlaces places;
  places.folders = cli::PluginFolders(options_.pluginsDir);
  places.browser = browser_;
  const cli::Discovery discovery = cli::DiscoverPlugin(places, cli::kPluginMimeType);
  for (const std::string& looked : discovery.looked) report_.Note("search", looked);
  // Two files serving the type: the page's navigator lists both, and which
  // one runs is the search order's choice, as the operation mode warns.
  const std::string duplicates = cli::DescribeDuplicates(discovery, cli::kPluginMimeType);
  if (!duplicates.empty()) report_.Print("warning", cli::EscapeControls(duplicates));
  plugins_ = NavigatorPlugins(discovery);
  const cli::Candidate* chosen = discovery.Chosen();
  const cli::Candidate* other = discovery.OtherArchitecture();
  // The default takes the 32-bit runner's x64 twin's DLL, not the other way:
  // in process only where the twin is there to run the page.
  const std::wstring twin = other ? cli::TwinFor(other->arch) : std::wstring();
  if (!chosen && other && asked == cli::PeArch::kUnknown && !twin.empty() &&
      (!options_.inProcess || GetFileAttributesW(twin.c_str()) != INVALID_FILE_ATTRIBUTES)) {
    browser_ = other->arch;
    chosen = other;
  }
  if (!HandToTwin()) return;
  if (chosen) {
    chosenPath_ = chosen->path;
    servedTypes_ = chosen->registration.mimeTypes;
    report_.Note("plug-in", "found " + cli::Utf8(chosenPath_) +
                                (browser_ == cli::HostArch()
                                     ? std::string()
                                     : std::string(", for a process of ") +
                                           cli::NpzhostFor(browser_)));
    return;
  }
  if (other) {
    report_.Note("plug-in", "skipped " + cli::EscapeControls(cli::Utf8(other->path)) + ": " +
                                other->note);
  }
  report_.Note("plug-in", std::string("none found for ") + cli::kPluginMimeType +
                              ": the page runs without it");
}

bool PageRun::HandToTwin() {
  if (!options_.inProcess || browser_ == cli::HostArch()) return true;
  if (beforeTwin_) beforeTwin_();
  twinStatus_ = cli::RunInTwin(browser_);
  return !twinStatus_;
}

// Loaded at the first instance, as browsers load a plug-in.
bool PageRun::LoadPlugin() {
  if (pluginStarted_) return true;
  if (fatal_) return false;
  const std::string path = cli::EscapeControls(cli::Utf8(chosenPath_));
  // A DLL the browser's process loads; out of process, the process is of its architecture.
  cli::PeCheck check = cli::CheckPeFile(chosenPath_, browser_);
  if (options_.inProcess && check.verdict == cli::PeVerdict::Loadable) {
    check = cli::CheckPeFile(chosenPath_);
  }
  std::string error = check.reason;
  const bool loadable = check.verdict == cli::PeVerdict::Loadable;
  if (!loadable || !PreparePluginProcess(check.arch, &error) ||
      !host_.Load(chosenPath_, &error)) {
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
  pluginStarted_ = true;
  report_.Note("plug-in", "loaded " + cli::Utf8(chosenPath_));
  return true;
}

bool PageRun::PreparePluginProcess(cli::PeArch arch, std::string* error) {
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
  settings.secondsLeft = [this] {
    return options_.timeoutSeconds - engine_->ElapsedMs() / 1000.0;
  };
  const std::string plugin = cli::EscapeControls(cli::Utf8(chosenPath_));
  settings.onHang = [this, plugin](const std::string& call, double seconds) {
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g", seconds);
    report_.PluginProcess("plugin_not_responding",
                          "plugin not responding: " + plugin + ", in " + call + " for " + waited +
                              " s",
                          plugin, call, std::string(waited) + " s");
  };
  host_.RunOutOfProcess(settings);
  host_.onProcessEnd = [this](const plugin_process::ProcessEnd& end) { PluginProcessEnded(end); };
  return true;
}

// As the browsers: the page is not told; every instance of the plug-in is
// gone, script holding one of its objects gets "Bad NPObject as private
// data!", and the next instance starts a new process.
void PageRun::PluginProcessEnded(const plugin_process::ProcessEnd& end) {
  using Cause = plugin_process::ProcessEnd::Cause;
  const std::string plugin = cli::EscapeControls(cli::Utf8(chosenPath_));
  if (end.cause == Cause::Crashed) {
    report_.PluginProcess("plugin_crashed", "plugin crashed: " + plugin + " (" + end.what + ")",
                          plugin, end.call, end.what, FailureKind::PluginCrashed);
  } else {
    // Ended at the page's --timeout, the page's own timeout is the failure.
    const bool hung = end.cause == Cause::Hung;
    report_.PluginProcess("plugin_stopped",
                          "plugin stopped: " + plugin + " (" +
                              (hung ? "no answer" : "the page's --timeout") + " in " + end.call +
                              ")",
                          plugin, end.call, end.what,
                          hung ? std::optional<FailureKind>(FailureKind::PluginHung)
                               : std::nullopt);
  }
  for (auto& element : elements_) {
    for (NPP npp : end.instances) {
      if (!element->live || &element->instance.npp != npp) continue;
      element->live = false;
      element->crashed = true;
      if (bridge_) bridge_->ForgetObjectsOf(npp);
    }
  }
}

void PageRun::CollectCrashedInstances() {
  for (auto& element : elements_) {
    if (!element->crashed) continue;
    element->crashed = false;
    const size_t freed = host_.Browser().InvalidateObjectsOf(&element->instance.npp);
    report_.Note("crash", element->label + ": instance gone with its process" +
                              (freed ? ", " + Count(freed, "object") + " of it freed" : ""));
  }
  host_.CollectEndedProcess();
}

void PageRun::CreateEngine() {
  engineObjects_ = std::make_unique<EngineObjects>(host_.Browser(), *engine_);
  bridge_ = std::make_unique<PluginBridge>(host_, *engine_, *engineObjects_);
  bridge_->hostname = location_.hostname;
  bridge_->onCall = [this](const PluginCall& call) { report_.Call(call); };
  bridge_->callDetail = options_.trace || options_.json || jsonReport_;
  bridge_->onRefused = [this](const PluginCall& call) {
    if (!options_.failOnRefusal) return;
    report_.Failure(FailureKind::Refusal,
                    "plug-in " + CallTitle(call) + " refused" +
                        (call.detail.why.empty() ? "" : ": " + call.detail.why),
                    running_.file, running_.line);
  };
  bridge_->onPrint = [this](const std::string& kind, const std::string& text) {
    report_.Print(kind, text);
  };
  bridge_->onAssertFailed = [this](const std::string& text, const std::string& file, int line) {
    report_.Assertion(text, file, line);
  };
  bridge_->onNote = [this](const std::string& event, const std::string& text) {
    report_.Note(event, text);
  };
  bridge_->onInstantiate = [this](const std::string& json) { return Instantiate(json); };
  bridge_->onDestroy = [this](int handle) {
    for (auto& element : elements_) {
      if (element->live && element->handle == handle) DestroyElement(*element, false);
    }
  };
  bridge_->onRunScript = [this](bool isInline, const std::string& text, int line,
                                const std::string& charset) {
    return RunScript(isInline, text, line, charset);
  };
  bridge_->onReadResource = [this](const std::string& kind, const std::string& reference,
                                   const std::string& charset, std::string* text, std::string* from) {
    return ReadResource(kind, reference, charset, text, from);
  };
  bridge_->onUncaughtError = [this](const ScriptValue& error) { ReportFailure(error); };
  bridge_->stopping = [this] { return Stopped(); };
  bridge_->onSourceLine = [this](const std::string& file, int line) { return SourceLine(file, line); };
  // The plug-in reads window.location.hostname from the page's own global object.
  window_ = engineObjects_->Create(engine_->Global());
  host_.Browser().Page().SetHostname(location_.hostname);
  host_.Browser().Page().UseWindow(window_);
}

// What the page runtime is told: the location's parts, the plug-ins found,
// the answers of the dialogs. ASCII-only JSON keeps characters beyond
// U+FFFF as the engine's surrogate pairs.
std::string PageRun::PageInfoJson() const {
  nlohmann::json info;
  info["runtimeFile"] = kRuntimeFile;
  info["fileName"] = pageName_;
  info["location"] = {{"href", location_.href},         {"protocol", location_.protocol},
                      {"host", location_.host},         {"hostname", location_.hostname},
                      {"port", location_.port},         {"pathname", location_.pathname},
                      {"search", location_.search},     {"hash", location_.hash},
                      {"origin", location_.origin}};
  info["plugins"] = nlohmann::json::array();
  for (const NavigatorPlugin& plugin : plugins_) {
    nlohmann::json types = nlohmann::json::array();
    for (const NavigatorMimeType& type : plugin.mimeTypes) {
      types.push_back({{"type", type.type}, {"description", type.description},
                       {"suffixes", type.suffixes}});
    }
    info["plugins"].push_back({{"name", plugin.name}, {"description", plugin.description},
                               {"filename", plugin.filename}, {"version", plugin.version},
                               {"mimeTypes", types}});
  }
  info["servedTypes"] = servedTypes_;
  info["pluginState"] = {{"state", pluginState_.state}, {"why", pluginState_.why}};
  if (options_.activateAfterSeconds >= 0) info["activateAfterMs"] = options_.activateAfterSeconds * 1000;
  info["viewport"] = {{"width", options_.viewportWidth}, {"height", options_.viewportHeight}};
  info["encoding"] = {{"name", encoding_.name}, {"why", encoding_.why}};
  const bool sixtyFourBit = browser_ == cli::PeArch::kX64;
  info["oscpu"] = BrowserCpu(sixtyFourBit);
  info["userAgent"] = options_.userAgent.empty() ? DefaultUserAgent(sixtyFourBit) : options_.userAgent;
  if (options_.runForSeconds >= 0) info["runForMs"] = options_.runForSeconds * 1000;
  info["answers"] = {{"confirm", options_.confirmAnswer},
                     {"prompt", options_.promptAnswered ? nlohmann::json(options_.promptAnswer)
                                                        : nlohmann::json()}};
  return info.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

bool PageRun::StartRuntime() {
  const std::string info = PageInfoJson();
  auto failed = [this](const char* what, const ScriptOutcome& outcome) {
    if (engine_->TimedOut()) ReportTimeout(Place(what, 0));
    else {
      const std::string why = engine_->Text(outcome.value);
      err_ << "npzhost: " << what << " failed: " << why << "\n";
      verdict_.Fail(FailureKind::UncaughtError, std::string(what) + " failed: " + why);
    }
    return false;
  };
  // The DOM library's modules, then the runtime made with them.
  ScriptOutcome library = engine_->Evaluate(
      std::string(kDomLibrarySource, kDomLibrarySourceLength), kDomLibraryFile, 1);
  if (library.ok) library = engine_->Call(library.value, ScriptValue(), {});
  if (!library.ok) return failed("the DOM library", library);
  ScriptOutcome runtime = engine_->Evaluate(
      std::string(kPageRuntimeSource, kPageRuntimeSourceLength), kRuntimeFile, 1);
  ScriptOutcome page = engine_->ParseJson(info);
  if (runtime.ok && page.ok) {
    runtime = engine_->Call(runtime.value, ScriptValue(),
                            {engine_->Global(), bridge_->MakeNatives(), page.value, library.value});
  }
  if (!runtime.ok) return failed("the page runtime", runtime);
  runtime_ = runtime.value;
  bridge_->runtime = runtime.value;
  // Held, as the window is, so that the plug-in's every lookup finds them made.
  ScriptOutcome location = engine_->Get(engine_->Global(), "location");
  if (location.ok && location.value.IsObject()) locationObject_ = engineObjects_->Create(location.value);
  return true;
}

ScriptError PageRun::DescribeError(const ScriptValue& error) {
  ScriptError described = engine_->Describe(error);
  if (runtime_.IsUndefined()) return described;
  ScriptOutcome account = engine_->CallMethod(runtime_, "describe", {error});
  if (!account.ok || !engine_->IsArray(account.value)) return described;
  auto item = [this, &account](uint32_t index) { return engine_->Get(account.value, index).value; };
  described.message = engine_->Text(item(0));
  described.file = engine_->Text(item(1));
  described.line = engine_->Int32Of(item(2));
  described.handled = engine_->Truthy(item(3));
  described.column = engine_->Int32Of(item(4));
  described.url = engine_->Text(item(5));
  return described;
}

void PageRun::ReportFailure(const ScriptValue& thrown, const std::string& file) {
  if (engine_->MemoryCapReached() && !engine_->TimedOut()) {
    ReportMemoryCap(thrown, Place(file.empty() ? running_.file : file, 0));
    return;
  }
  ScriptError error = DescribeError(thrown);
  if (error.file.empty()) error.file = file;
  ReportError(error);
}

void PageRun::ReportMemoryCap(const ScriptValue& thrown, const ScriptError& where) {
  // One account of the cap: what the page got, as the browsers word it.
  if (memoryCapped_) return;
  memoryCapped_ = true;
  char limit[32], heap[32];
  std::snprintf(limit, sizeof limit, "%u", options_.memoryLimitMb);
  std::snprintf(heap, sizeof heap, "%zu", engine_->HeapBytes() / (1024 * 1024));
  report_.Problem("memory", engine_->ProcessMemoryRanOut()
                                ? std::string("the process ran out of memory with ") + heap +
                                      " MB of script heap, below --memory-limit (" + limit + " MB)"
                                : std::string("the page's script heap reached --memory-limit (") +
                                      limit + " MB)",
                  FailureKind::MemoryLimit);
  ScriptError error = thrown.IsUndefined() ? ScriptError() : engine_->Describe(thrown);
  error.message = "InternalError: out of memory";
  if (error.file.empty()) error = Place(where.file, where.line, error.message);
  report_.Error(error, FailureKind::MemoryLimit);
}

void PageRun::ReportError(const ScriptError& error, FailureKind kind) {
  if (engine_->TimedOut()) {
    ReportTimeout(error);
    return;
  }
  if (error.handled) {
    report_.Note("error", "handled by the page: " + error.message);
    return;
  }
  report_.Error(error, kind);
}

void PageRun::ReportTimeout(const ScriptError& error) {
  if (timedOut_) return;
  timedOut_ = true;
  // The loop's own line when the engine saw one, else what the runner ran.
  ScriptError stopped = engine_->StoppedAt();
  // A timer's callback says where the timer was set, too.
  const std::string within =
      !stopped.file.empty() && running_.file.rfind("a timer set at ", 0) == 0
          ? " in " + running_.file
          : "";
  if (stopped.file.empty()) stopped = error.file.empty() || error.line == 0 ? running_ : error;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options_.timeoutSeconds);
  stopped.message = std::string("page still running after ") + seconds +
                    " s (--timeout), stopped" + within;
  report_.Error(stopped, FailureKind::Timeout);
}

ScriptOutcome PageRun::CallRuntime(const char* method, const std::vector<ScriptValue>& arguments) {
  ScriptOutcome outcome = engine_->CallMethod(runtime_, method, arguments);
  if (!outcome.ok) ReportFailure(outcome.value);
  return outcome;
}

void PageRun::CallAndReport(const ScriptValue& function) {
  ++pageScriptDepth_;
  ScriptOutcome outcome = engine_->Call(function, ScriptValue(), {});
  --pageScriptDepth_;
  if (!outcome.ok) ReportFailure(outcome.value);
  else ReportStop();
  if (pageScriptDepth_ == 0) PerformMicrotaskCheckpoint();
}

void PageRun::ReportStop() {
  if (engine_->TimedOut()) ReportTimeout(Place("", 0));
  else if (engine_->MemoryCapReached()) ReportMemoryCap(ScriptValue(), running_);
}

void PageRun::RunProgram(const std::string& source, const std::string& file, int line) {
  sources_[file].emplace_back(line, source);
  ++pageScriptDepth_;
  ScriptOutcome outcome = engine_->Evaluate(source, file, line);
  --pageScriptDepth_;
  if (!outcome.ok) ReportFailure(outcome.value, file);
  else ReportStop();
  if (pageScriptDepth_ == 0) PerformMicrotaskCheckpoint();
}

void PageRun::PerformMicrotaskCheckpoint() {
  if (Stopped()) return;
  engine_->RunMicrotasks([this](const ScriptValue& error) { ReportFailure(error); });
  ReportStop();
  if (Stopped()) return;
  for (const ScriptValue& reason : engine_->TakeUnhandledRejections()) {
    // As the browsers' consoles show it; window.onerror is not told.
    ScriptError error = engine_->Describe(reason);
    error.message = "Uncaught (in promise) " + error.message;
    if (error.file.empty()) error.file = running_.file, error.line = running_.line;
    ReportError(error);
  }
}

// The parse, with every script run as the parser reaches its end tag.
void PageRun::Parse() {
  running_ = Place(pageName_ + " (parsing)", 0);
  ScriptOutcome text = engine_->String(html_);
  html_.clear();
  if (!text.ok) return ReportFailure(text.value);
  CallRuntime("parse", {text.value});
  PerformMicrotaskCheckpoint();
}

bool PageRun::RunScript(bool isInline, const std::string& text, int line, const std::string& charset) {
  if (Stopped()) return true;
  const ScriptError before = running_;
  if (isInline) {
    running_ = Place(pageName_, line);
    RunProgram(text, pageName_, line);
    running_ = before;
    return true;
  }
  std::string source, from;
  if (!ReadResource("script", text, charset, &source, &from, line)) return false;
  running_ = Place(text, 1);
  RunProgram(source, text, 1);
  running_ = before;
  return true;
}

// In the encoding its byte order mark names, else its charset attribute's
// (a style sheet's @charset first), else the page's, as browsers decode.
bool PageRun::ReadResource(const std::string& kind, const std::string& reference,
                           const std::string& charset, std::string* text, std::string* from, int line) {
  const Resource resource = resources_->Read(reference);
  *from = resource.from;
  if (!resource.found) {
    const std::string what = kind + " " + Shown(reference, resource.url) + " not loaded: " + resource.from;
    report_.Failure(FailureKind::MissingResource, what, line > 0 ? pageName_ : "", line);
    report_.Print("warning", what);
    return false;
  }
  report_.Note("resource", kind + " " + Shown(reference, resource.url) + " from " + resource.from);
  std::string encoding = EncodingOfByteOrderMark(resource.bytes);
  if (encoding.empty() && kind == "style sheet" && resource.bytes.compare(0, 10, "@charset \"") == 0) {
    const size_t close = resource.bytes.find('"', 10);
    if (close != std::string::npos) encoding = EncodingForLabel(resource.bytes.substr(10, close - 10));
  }
  if (encoding.empty()) encoding = EncodingForLabel(charset);
  if (encoding.empty()) encoding = encoding_.name;
  *text = DecodeToUtf8(resource.bytes, encoding);
  return true;
}

std::string PageRun::SourceLine(const std::string& file, int line) const {
  const auto scripts = sources_.find(file);
  if (scripts == sources_.end()) return std::string();
  // The last script of the file that starts at or before the line.
  for (auto script = scripts->second.rbegin(); script != scripts->second.rend(); ++script) {
    if (script->first > line) continue;
    const std::string& text = script->second;
    size_t at = 0;
    for (int skip = line - script->first; skip > 0 && at != std::string::npos; --skip) {
      at = text.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return std::string();
    return text.substr(at, text.find('\n', at) - at);
  }
  return std::string();
}

// One instance for an element the runtime judged to get one: NPP_New with
// its attributes (and an <object>'s params), NPP_SetWindow at its size,
// its script object.
int PageRun::Instantiate(const std::string& elementJson) {
  CollectCrashedInstances();
  if (Stopped() || !LoadPlugin()) return -1;
  const nlohmann::json element = nlohmann::json::parse(elementJson, nullptr, false);
  if (element.is_discarded()) return -1;
  auto embedded = std::make_unique<EmbeddedElement>();
  embedded->label = element.value("label", std::string("element"));
  std::vector<std::string> texts;
  std::vector<bool> isNull;
  auto add = [&texts, &isNull](const nlohmann::json& name, const nlohmann::json& value) {
    texts.push_back(name.is_string() ? name.get<std::string>() : std::string());
    isNull.push_back(false);
    texts.push_back(value.is_string() ? value.get<std::string>() : std::string());
    isNull.push_back(!value.is_string());
  };
  for (const auto& attribute : element["attributes"]) add(attribute[0], attribute[1]);
  // An <object>'s params follow its attributes after a "PARAM" entry.
  if (element.value("tag", std::string()) == "object") {
    add("PARAM", nullptr);
    for (const auto& param : element["params"]) add(param[0], param[1]);
  }
  const size_t given = texts.size() / 2;
  if (given > kMaxArguments) {
    report_.Note("embed", embedded->label + ": " + std::to_string(given) +
                              " attributes and params, NPP_New's 16-bit argc passes the first " +
                              std::to_string(kMaxArguments));
    texts.resize(kMaxArguments * 2);
    isNull.resize(kMaxArguments * 2);
  }
  std::vector<const char*> names, values;
  for (size_t i = 0; i < texts.size(); i += 2) {
    names.push_back(texts[i].c_str());
    values.push_back(isNull[i + 1] ? nullptr : texts[i + 1].c_str());
  }
  if (!contentWindowTried_) {
    contentWindowTried_ = true;
    contentWindow_ = std::make_unique<HostWindow>(nullptr);
    if (!contentWindow_->Handle()) {
      contentWindow_.reset();
      report_.Note("embed", "no top-level window can be made here: message-only windows instead");
    }
  }
  const int width = element.value("width", -1), height = element.value("height", -1);
  // Without a size an element has the size of a replaced element in CSS.
  const uint32_t windowWidth = width < 0 ? 300 : width, windowHeight = height < 0 ? 150 : height;
  NPError result = host_.NewElementInstance(&embedded->instance, names, values);
  embedded->live = result == NPERR_NO_ERROR;
  const char* refusedBy = embedded->live ? nullptr : "NPP_New";
  if (!refusedBy) {
    result = contentWindow_ ? host_.SetChildWindow(&embedded->instance, contentWindow_->Handle(),
                                                   windowWidth, windowHeight)
                            : host_.SetWindow(&embedded->instance, windowWidth, windowHeight);
    if (result != NPERR_NO_ERROR) refusedBy = "NPP_SetWindow";
  }
  NPObject* object = nullptr;
  std::optional<HRESULT> controlResult;
  if (!refusedBy) {
    host_.Probe().ClearLogs();
    object = host_.ScriptableObject(&embedded->instance, &result);
    const auto& creations = host_.Probe().CoCreations();
    if (!creations.empty()) controlResult = creations.front().result;
    if (result != NPERR_NO_ERROR || !object) {
      refusedBy = "NPP_GetValue(NPPVpluginScriptableNPObject)";
    }
  }
  if (refusedBy) {
    report_.Problem("embed", std::string(refusedBy) + " refused for " + embedded->label + ": " +
                                 NPErrorName(result), FailureKind::InstanceRefused);
  } else {
    report_.Note("embed", embedded->label + ": instance with a window of " +
                              std::to_string(windowWidth) + "x" + std::to_string(windowHeight) +
                              ", script object ready");
  }
  embedded->handle = object ? bridge_->AddObject(object, embedded->label, controlResult) : -1;
  const int handle = embedded->handle;
  elements_.push_back(std::move(embedded));
  return handle;
}

// The instance ends as browsers end it: NPP_Destroy, then every object
// made for it invalidated and freed, whatever its reference count.
void PageRun::DestroyElement(EmbeddedElement& element, bool atUnload) {
  element.live = false;
  const NPError destroyed = host_.Destroy(&element.instance);
  if (destroyed != NPERR_NO_ERROR) {
    report_.Problem("unload", "NPP_Destroy refused for " + element.label + ": " +
                                  NPErrorName(destroyed), FailureKind::LeftBehind);
  }
  if (host_.WindowLeftSubclassed(&element.instance)) {
    report_.Problem("unload", "the window of " + element.label +
                                  " is still subclassed after NPP_Destroy", FailureKind::LeftBehind);
  }
  if (bridge_) bridge_->ForgetObjectsOf(&element.instance.npp);
  const size_t freed = host_.Browser().InvalidateObjectsOf(&element.instance.npp);
  report_.Note(atUnload ? "unload" : "remove",
               element.label + ": instance destroyed" +
                   (freed ? ", " + Count(freed, "object") + " of it invalidated and freed" : ""));
}

// The event loop's turns: each call the runtime gives, until none is left;
// an interval that never stops runs until the deadline.
void PageRun::RunEventLoop() {
  for (;;) {
    if (engine_->PastDeadline()) {
      ReportTimeout(Place("", 0));
      return;
    }
    CollectCrashedInstances();
    ScriptOutcome next = CallRuntime("next");
    if (!next.ok || next.value.IsNull()) return;
    running_ = Place(engine_->Text(engine_->Get(next.value, 1).value), 0);
    CallAndReport(engine_->Get(next.value, 0).value);
    if (Stopped()) return;
  }
}

void PageRun::RunUnloadEvents() {
  running_ = Place("an unload listener", 0);
  ScriptOutcome listeners = CallRuntime("unload");
  if (!listeners.ok) return;
  const uint32_t count = engine_->Length(listeners.value);
  for (uint32_t i = 0; i < count && !Stopped(); ++i) {
    CallAndReport(engine_->Get(listeners.value, i).value);
  }
}

// The page goes: the engine and every reference the host holds first, then
// each instance, then the checks of what the plug-in left behind.
void PageRun::Unload() {
  size_t live = 0;
  for (const auto& element : elements_) live += element->live ? 1 : 0;
  report_.Note("unload", Count(live, "instance"));
  for (NPObject** held : {&locationObject_, &window_}) {
    if (*held) host_.Browser().ReleaseObject(*held);
    *held = nullptr;
  }
  host_.Browser().Page().UseWindow(nullptr);
  if (engineObjects_) engineObjects_->Detach();
  if (bridge_) bridge_->ReleaseScriptValues();
  runtime_.Reset();
  // Freeing the heap runs no script: the engine runs no finalizer of the page's.
  engine_->DestroyHeap();
  if (engine_->ValuesHeldAtEnd()) {
    err_ << "npzhost: " << Count(engine_->ValuesHeldAtEnd(), "script value")
         << " still held by the runner at unload (a fault of npzhost's)\n";
  }
  if (bridge_) bridge_->ReleaseObjects();
  if (!pluginStarted_) return;
  CollectCrashedInstances();
  for (auto& element : elements_) {
    if (element->live) DestroyElement(*element, true);
  }
  CollectCrashedInstances();
  const PluginRemains remains = host_.Remains();
  if (remains.objects) {
    report_.Problem("unload", Count(remains.objects, "object") + " never released",
                    FailureKind::LeftBehind);
  }
  if (remains.blocks) {
    report_.Problem("unload", Count(remains.blocks, "block") + " of host memory never given back",
                    FailureKind::LeftBehind);
  }
  if (remains.heapFaults) {
    report_.Problem("unload",
                    Count(remains.heapFaults, "fault") +
                        " of the plug-in's own heap (an overrun, a write after free or a bad free)",
                    FailureKind::LeftBehind);
  }
  host_.Stop();
}

}  // namespace

int RunPage(const PageRunOptions& options, std::ostream& out, std::ostream& err,
            const PageOutputs& outputs) {
  PageRun run(options, out, err, outputs);
  const int status = run.Run();
  run.EndReports();
  out.flush();
  return status;
}

}  // namespace npzhost::page
