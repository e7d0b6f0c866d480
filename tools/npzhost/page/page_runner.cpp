#include "tools/npzhost/page/page_runner.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "host/plugin_host.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/discovery/twin_host.h"
#include "tools/npzhost/operations/operations_command.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/engine_object.h"
#include "tools/npzhost/page/page_document.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/page/page_location.h"
#include "tools/npzhost/page/page_report.h"
#include "tools/npzhost/page/page_runtime_source.h"
#include "tools/npzhost/page/plugin_bridge.h"
#include "tools/npzhost/page/script_engine.h"
#include "tools/npzhost/page/script_text.h"

namespace npzhost::page {

namespace {

const char kRuntimeFile[] = "(page runtime)";

bool ReadFile(const std::wstring& path, std::string* contents) {
  std::ifstream file(path.c_str(), std::ios::binary);
  if (!file) return false;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  *contents = bytes.str();
  if (contents->compare(0, 3, "\xEF\xBB\xBF") == 0) contents->erase(0, 3);
  return true;
}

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

// The label page output names an element by: its id, else its place.
std::string LabelOf(const PluginElement& element, size_t index) {
  const std::string* id = FindAttribute(element.attributes, "id");
  if (id && !id->empty()) return *id;
  return element.tag + " #" + std::to_string(index + 1);
}

// "1 object", "2 objects".
std::string Count(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

struct EmbeddedElement {
  HostInstance instance;
  bool live = false;
  std::string label;
};

class PageRun {
 public:
  PageRun(const PageRunOptions& options, std::ostream& out)
      : options_(options), report_(out, options.json, options.trace) {}

  int Run(std::ostream& err);

 private:
  int Prepare(std::ostream& err);
  int StartPlugin(std::ostream& err);
  void CreateEngine();
  void EmbedElements();
  bool StartEngine(std::ostream& err);
  void RunScripts();
  void RunEvents();
  void RunTimers();
  void Unload();
  bool Stopped() const { return engine_ && engine_->TimedOut(); }
  // Runs the function on top of the stack; reports its uncaught error.
  void CallAndReport();
  bool CallRuntime(duk_idx_t arguments);
  void ReportError(const ScriptError& error);
  void ReportTimeout(const ScriptError& error);
  std::string PageInfoJson() const;

  const PageRunOptions& options_;
  PageReport report_;
  std::wstring pagePath_;
  std::string pageName_;
  PageLocation location_;
  PageDocument document_;

  PluginHost host_;
  bool pluginStarted_ = false;
  bool handedOver_ = false;  // the 64-bit twin ran the whole page
  std::unique_ptr<HostWindow> contentWindow_;
  std::vector<std::unique_ptr<EmbeddedElement>> elements_;
  std::vector<int> handles_;  // per element: its script object's handle, or -1
  std::unique_ptr<ScriptEngine> engine_;
  std::unique_ptr<EngineObjects> engineObjects_;
  std::unique_ptr<PluginBridge> bridge_;
  NPObject* window_ = nullptr;
  NPObject* locationObject_ = nullptr;

  // What runs now, for the place of a timeout the engine cannot tell.
  ScriptError running_;
  bool pageError_ = false;
  bool timedOut_ = false;
  bool embedRefused_ = false;
  bool leftBehind_ = false;
};

int PageRun::Run(std::ostream& err) {
  int status = Prepare(err);
  if (status != cli::kExitOk) return status;
  status = StartPlugin(err);
  if (handedOver_ || status != cli::kExitOk) return status;
  CreateEngine();
  EmbedElements();
  if (!StartEngine(err)) {
    Unload();
    return cli::kExitPageError;
  }
  RunScripts();
  if (!Stopped()) RunEvents();
  if (!Stopped()) RunTimers();
  Unload();
  if (timedOut_) return cli::kExitPageTimeout;
  if (pageError_) return cli::kExitPageError;
  if (embedRefused_) return cli::kExitPluginRefused;
  if (leftBehind_) return cli::kExitLeftBehind;
  return cli::kExitOk;
}

int PageRun::Prepare(std::ostream& err) {
  pagePath_ = FullPath(cli::Wide(options_.pageFile));
  pageName_ = FileNameOf(options_.pageFile);
  std::string html;
  if (!ReadFile(pagePath_, &html)) {
    err << "npzhost: cannot read the page " << cli::EscapeControls(options_.pageFile) << "\n";
    return cli::kExitFailed;
  }
  const std::string url = options_.url.empty() ? FileUrl(pagePath_) : options_.url;
  std::string error;
  if (!ParseLocation(url, &location_, &error)) {
    err << "npzhost: --url: " << cli::EscapeControls(error) << " (npzhost --help for usage)\n";
    return cli::kExitUsage;
  }
  document_ = ParsePage(html, cli::kPluginMimeType);
  return cli::kExitOk;
}

int PageRun::StartPlugin(std::ostream& err) {
  if (document_.elements.empty()) return cli::kExitOk;  // nothing to load it for
  std::wstring path = cli::Wide(options_.pluginPath);
  if (path.empty()) {
    cli::DiscoveryPlaces places;
    places.folders = cli::PluginFolders(options_.pluginsDir);
    const cli::Discovery discovery = cli::DiscoverPlugin(places, cli::kPluginMimeType);
    if (!discovery.Chosen()) {
      const cli::Candidate* other = discovery.OtherArchitecture();
      if (other) {
        if (const std::optional<int> status = cli::RunInTwin(other->arch)) {
          handedOver_ = true;
          return *status;
        }
      }
      err << "npzhost: no plug-in found for " << cli::kPluginMimeType
          << " (--plugin PATH to load a file)\n";
      if (other) {
        err << "npzhost: skipped " << cli::EscapeControls(cli::Utf8(other->path)) << ": "
            << other->note << "\n";
      }
      return cli::kExitNoPlugin;
    }
    path = discovery.Chosen()->path;
  }
  const cli::PeCheck check = cli::CheckPeFile(path);
  if (check.verdict == cli::PeVerdict::OtherArchitecture) {
    if (const std::optional<int> status = cli::RunInTwin(check.arch)) {
      handedOver_ = true;
      return *status;
    }
  }
  std::string error = check.reason;
  if (check.verdict != cli::PeVerdict::Loadable || !host_.Load(path, &error)) {
    err << "npzhost: " << cli::EscapeControls(cli::Utf8(path)) << ": " << error << "\n";
    return cli::kExitNotAPlugin;
  }
  if (!host_.Start(&error)) {
    err << "npzhost: " << cli::EscapeControls(cli::Utf8(path)) << ": " << error << "\n";
    return cli::kExitPluginRefused;
  }
  pluginStarted_ = true;
  report_.Note("plug-in", cli::Utf8(path));
  return cli::kExitOk;
}

// One instance per element, each with a child window of the page's own,
// before any script runs; its script object asked for at once.
void PageRun::EmbedElements() {
  contentWindow_ = std::make_unique<HostWindow>(nullptr);
  if (!contentWindow_->Handle()) {
    contentWindow_.reset();
    report_.Note("embed", "no top-level window can be made here: message-only windows instead");
  }
  for (size_t i = 0; i < document_.elements.size(); ++i) {
    const PluginElement& element = document_.elements[i];
    auto embedded = std::make_unique<EmbeddedElement>();
    embedded->label = LabelOf(element, i);
    // An <object>'s params follow its attributes after a "PARAM" entry.
    std::vector<const char*> names, values;
    for (const auto& attribute : element.attributes) {
      names.push_back(attribute.first.c_str());
      values.push_back(attribute.second.c_str());
    }
    if (element.tag == "object") {
      names.push_back("PARAM");
      values.push_back(nullptr);
      for (const auto& param : element.params) {
        names.push_back(param.first.c_str());
        values.push_back(param.second.c_str());
      }
    }
    NPError result = host_.NewElementInstance(&embedded->instance, names, values);
    embedded->live = result == NPERR_NO_ERROR;
    const char* refusedBy = embedded->live ? nullptr : "NPP_New";
    if (!refusedBy) {
      result = contentWindow_ ? host_.SetChildWindow(&embedded->instance, contentWindow_->Handle())
                              : host_.SetWindow(&embedded->instance);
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
      report_.Problem("embed", std::string(refusedBy) + " refused for " + embedded->label + " (" +
                                   pageName_ + ":" + std::to_string(element.line) +
                                   "): " + NPErrorName(result));
      embedRefused_ = true;
    } else {
      report_.Note("embed", embedded->label + ": instance with a window, script object ready");
    }
    handles_.push_back(object ? bridge_->AddObject(object, embedded->label, controlResult) : -1);
    elements_.push_back(std::move(embedded));
  }
}

void PageRun::CreateEngine() {
  engine_ = std::make_unique<ScriptEngine>(options_.timeoutSeconds);
  engineObjects_ = std::make_unique<EngineObjects>(host_.Browser(), engine_->Context());
  bridge_ = std::make_unique<PluginBridge>(host_, *engine_, *engineObjects_);
  engine_->SetOwner(bridge_.get());
  bridge_->hostname = location_.hostname;
  bridge_->onCall = [this](const PluginCall& call) { report_.Call(call); };
  bridge_->callDetail = options_.trace || options_.json;
  bridge_->onPrint = [this](const std::string& kind, const std::string& text) {
    report_.Print(kind, text);
  };
  // The plug-in reads window.location.hostname from the page's own global object.
  duk_context* context = engine_->Context();
  duk_push_global_object(context);
  window_ = engineObjects_->Create(-1);
  duk_pop(context);
  host_.Browser().Page().SetHostname(location_.hostname);
  host_.Browser().Page().UseWindow(window_);
}

// What the page runtime is told: the location's parts and the elements.
// ASCII-only JSON keeps characters beyond U+FFFF as the engine's surrogate pairs.
std::string PageRun::PageInfoJson() const {
  nlohmann::json info;
  info["runtimeFile"] = kRuntimeFile;
  info["location"] = {{"href", location_.href},         {"protocol", location_.protocol},
                      {"host", location_.host},         {"hostname", location_.hostname},
                      {"port", location_.port},         {"pathname", location_.pathname},
                      {"search", location_.search},     {"hash", location_.hash},
                      {"origin", location_.origin}};
  info["elements"] = nlohmann::json::array();
  for (size_t i = 0; i < document_.elements.size(); ++i) {
    const PluginElement& element = document_.elements[i];
    nlohmann::json attributes = nlohmann::json::array();
    for (const auto& attribute : element.attributes) {
      attributes.push_back({attribute.first, attribute.second});
    }
    info["elements"].push_back(
        {{"tag", element.tag}, {"attributes", attributes}, {"handle", handles_[i]}});
  }
  return info.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

bool PageRun::StartEngine(std::ostream& err) {
  duk_context* context = engine_->Context();
  const std::string info = PageInfoJson();
  ScriptError error;
  duk_push_string(context, kRuntimeFile);
  if (duk_pcompile_lstring_filename(context, DUK_COMPILE_EVAL, kPageRuntimeSource,
                                    kPageRuntimeSourceLength) != 0 ||
      duk_pcall(context, 0) != DUK_EXEC_SUCCESS) {
    err << "npzhost: the page runtime failed: " << duk_safe_to_string(context, -1) << "\n";
    duk_pop(context);
    return false;
  }
  duk_push_global_object(context);
  bridge_->PushNatives();
  duk_push_lstring(context, info.data(), info.size());
  duk_json_decode(context, -1);
  if (duk_pcall(context, 3) != DUK_EXEC_SUCCESS) {
    err << "npzhost: the page runtime failed: " << duk_safe_to_string(context, -1) << "\n";
    duk_pop(context);
    return false;
  }
  engine_->Keep("runtime");
  // Held, as the window is, so that the plug-in's every lookup finds them made.
  duk_push_global_object(context);
  duk_get_prop_string(context, -1, "location");
  locationObject_ = engineObjects_->Create(-1);
  duk_pop_2(context);
  engine_->StartClock();
  return true;
}

void PageRun::ReportError(const ScriptError& error) {
  if (engine_->TimedOut()) {
    ReportTimeout(error);
    return;
  }
  pageError_ = true;
  report_.Error(error);
}

void PageRun::ReportTimeout(const ScriptError& error) {
  if (timedOut_) return;
  timedOut_ = true;
  ScriptError stopped = error.file.empty() || error.line == 0 ? running_ : error;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options_.timeoutSeconds);
  stopped.message = std::string("page still running after ") + seconds +
                    " s (--timeout), stopped";
  report_.Error(stopped);
}

// Calls a method of the runtime, which sits under its name and `arguments`
// on the stack; the deadline may pass inside it. On failure both are gone.
bool PageRun::CallRuntime(duk_idx_t arguments) {
  duk_context* context = engine_->Context();
  if (duk_pcall_prop(context, -2 - arguments, arguments) == DUK_EXEC_SUCCESS) return true;
  ScriptError error;
  engine_->TakeError(&error);
  duk_pop(context);
  ReportError(error);
  return false;
}

void PageRun::CallAndReport() {
  ScriptError error;
  if (!engine_->CallTop(&error)) ReportError(error);
}

void PageRun::RunScripts() {
  const std::wstring folder = FolderOf(pagePath_);
  for (const PageScript& script : document_.scripts) {
    if (Stopped()) return;
    ScriptError error;
    running_ = {"", script.external ? script.src : pageName_, script.external ? 1 : script.line};
    if (!script.external) {
      if (!engine_->RunProgram(script.text, pageName_, script.line, &error)) ReportError(error);
      continue;
    }
    // Local files only: nothing is fetched.
    std::string source;
    std::wstring path = cli::Wide(script.src);
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    const bool remote =
        script.src.find("://") != std::string::npos || script.src.rfind("//", 0) == 0;
    if (remote || !ReadFile(folder + path, &source)) {
      ReportError({std::string(remote ? "script not fetched (local files only): "
                                      : "cannot read the script file ") + script.src,
                   pageName_, script.line});
      continue;
    }
    if (!engine_->RunProgram(source, script.src, 1, &error)) ReportError(error);
  }
}

// DOMContentLoaded, then load: each listener called as the runtime lists them.
void PageRun::RunEvents() {
  duk_context* context = engine_->Context();
  for (const char* type : {"DOMContentLoaded", "load"}) {
    running_ = {"", std::string("a ") + type + " listener", 0};
    engine_->PushKept("runtime");
    duk_push_string(context, "dispatch");
    duk_push_string(context, type);
    if (!CallRuntime(1)) return;
    const duk_size_t count = duk_get_length(context, -1);
    for (duk_size_t i = 0; i < count && !Stopped(); ++i) {
      duk_get_prop_index(context, -1, static_cast<duk_uarridx_t>(i));
      CallAndReport();
    }
    duk_pop_2(context);
    if (Stopped()) return;
  }
}

// The virtual clock: timers in time order until none is left; an interval
// that never stops runs until the deadline.
void PageRun::RunTimers() {
  duk_context* context = engine_->Context();
  running_ = {"", "a timer", 0};
  for (;;) {
    if (engine_->PastDeadline()) {
      ReportTimeout({"", "", 0});
      return;
    }
    engine_->PushKept("runtime");
    duk_push_string(context, "nextTimer");
    if (!CallRuntime(0)) return;
    duk_remove(context, -2);
    if (duk_is_null(context, -1)) {
      duk_pop(context);
      return;
    }
    CallAndReport();
    if (Stopped()) return;
  }
}

// The page goes: the engine and every reference the host holds first, then
// each instance, then the checks of what the plug-in left behind.
void PageRun::Unload() {
  report_.Note("unload", Count(elements_.size(), "instance"));
  for (NPObject** held : {&locationObject_, &window_}) {
    if (*held) host_.Browser().ReleaseObject(*held);
    *held = nullptr;
  }
  host_.Browser().Page().UseWindow(nullptr);
  if (engineObjects_) engineObjects_->Detach();
  engine_.reset();
  if (bridge_) bridge_->ReleaseObjects();
  if (!pluginStarted_) return;
  for (auto& element : elements_) {
    if (!element->live) continue;
    const NPError destroyed = host_.Destroy(&element->instance);
    if (destroyed != NPERR_NO_ERROR) {
      report_.Problem("unload", "NPP_Destroy refused for " + element->label + ": " +
                                    NPErrorName(destroyed));
      leftBehind_ = true;
    }
    if (element->instance.window &&
        element->instance.window->CurrentProcedure() != HostWindow::OriginalProcedure()) {
      report_.Problem("unload", "the window of " + element->label +
                                    " is still subclassed after NPP_Destroy");
      leftBehind_ = true;
    }
  }
  FakeBrowser& browser = host_.Browser();
  const size_t pageModelObjects = 2;  // its own window and location, never handed out here
  const size_t liveObjects = browser.LiveObjectCount() - pageModelObjects;
  if (liveObjects) {
    report_.Problem("unload", Count(liveObjects, "object") + " never released");
    leftBehind_ = true;
  }
  if (browser.LiveAllocations()) {
    report_.Problem("unload", Count(browser.LiveAllocations(), "block") +
                                  " of host memory never given back");
    leftBehind_ = true;
  }
  host_.Stop();
}

}  // namespace

int RunPage(const PageRunOptions& options, std::ostream& out, std::ostream& err) {
  PageRun run(options, out);
  const int status = run.Run(err);
  out.flush();
  return status;
}

}  // namespace npzhost::page
