/*
 * Takes one page from its file to its unload. Open reads, locates and decodes the page and must
 * succeed before Run, which uses what it stored. Run wires the plug-in bridge to this window,
 * starts the runtime, parses the page, turns the event loop, fires the unload listeners and then
 * takes everything down. The steps share running_, the place that failures are reported at, and
 * ask Stopped whether to go on.
 */
#include "tools/npzhost/page/window/page_window.h"

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <set>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/runtime/page_runtime_source.h"
#include "tools/npzhost/page/window/page_info.h"

namespace npzhost::page {

namespace {

// GetFullPathNameW answers 0 on failure and the size it needs when the buffer is too small; in
// both cases the path comes back as it was given.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
  return length && length < MAX_PATH * 4 ? std::wstring(buffer, length) : path;
}

// The trailing separator is kept, so "C:\pages\a.html" gives "C:\pages\" and a file name can be
// appended directly. A path without a separator gives an empty folder.
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}


// The product is taken in 64 bits. With a 32-bit size_t, 4096 MB is 4294967296 bytes, one more
// than SIZE_MAX, so the cap becomes SIZE_MAX where a plain cast would wrap to 0.
ScriptLimits LimitsOf(const PageRunOptions& options) {
  ScriptLimits limits;
  limits.timeoutSeconds = options.timeoutSeconds;
  // Beyond the 32-bit runner's address space the cap is all of it.
  const uint64_t limitBytes = uint64_t{options.memoryLimitMb} * 1024 * 1024;
  limits.memoryLimitBytes = limitBytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(limitBytes);
  return limits;
}

}  // namespace

PageWindow::PageWindow(Browser& browser)
    : browser_(browser),
      options_(browser.Options()),
      report_(browser.Report()),
      engine_(std::make_unique<ScriptEngine>(LimitsOf(browser.Options()))) {
  engine_->StartClock(browser.Clock());
  // Made before scripts_, which is given it.
  errors_ = std::make_unique<ScriptErrors>(*engine_, report_, options_, running_);
  scripts_ = std::make_unique<WindowScripts>(*engine_, *errors_, running_, browser.Loader(),
                                             report_, [this] { return Stopped(); });
}

PageWindow::~PageWindow() = default;

// True after a fatal status from the plug-in host, a timeout or a reached memory cap. Besides the
// checks in this file, it is handed to the scripts, the plug-in elements and the bridge, so that
// all of them stop on the same condition.
bool PageWindow::Stopped() const {
  return browser_.PluginHost().Fatal() != 0 || engine_->TimedOut() || engine_->MemoryCapReached();
}

// The answer is an exit status. Each failure is both printed and recorded in the verdict before
// returning, so the caller need not report it again.
int PageWindow::Open(const std::string& pageFile, const std::string& url) {
  pagePath_ = FullPath(cli::Wide(pageFile));
  pageName_ = FileNameOf(pageFile);
  std::string why;
  if (!browser_.Loader().ReadPage(pagePath_, &html_, &why)) {
    browser_.Err() << "npzhost: cannot read the page " << cli::EscapeControls(pageFile) << ": "
                   << why << "\n";
    browser_.Verdict().Fail(FailureKind::PageUnreadable, "cannot read the page: " + why);
    return cli::kExitFailed;
  }
  std::string error;
  // Without a URL the page's address is the file URL of its full path.
  if (!ParseLocation(url.empty() ? FileUrl(pagePath_) : url, &location_, &error)) {
    browser_.Err() << "npzhost: --url: " << cli::EscapeControls(error)
                   << " (npzhost page --help for usage)\n";
    browser_.Verdict().Fail(FailureKind::BadAddress, "--url: " + error);
    return cli::kExitUsage;
  }
  // The encoding is decided from the raw bytes, so this comes before html_ is overwritten with its
  // UTF-8 form.
  encoding_ = DecidePageEncoding(html_, options_.encoding);
  html_ = DecodeToUtf8(html_, encoding_.name);
  scripts_->UseDocument(pageName_, browser_.Loader().ForDocument(location_.href, FolderOf(pagePath_)),
                        encoding_.name);
  return cli::kExitOk;
}

// Unload runs on every path, even when the runtime did not start, because CreateEngine has already
// made objects that must be released. A stopped page skips its remaining script, unload listeners
// included, but still reaches ReportStop.
void PageWindow::Run() {
  CreateEngine();
  if (StartRuntime()) {
    Parse();
    if (!Stopped()) RunEventLoop();
    if (!Stopped()) RunUnloadEvents();
    errors_->ReportStop();
  }
  Unload();
}

// The script engine itself dates from the constructor; this makes the objects that join it to the
// plug-in host. The callbacks must be in place before StartRuntime, which passes the bridge's
// natives to the runtime and so lets script reach them. They capture this window and must not be
// called after it is gone.
void PageWindow::CreateEngine() {
  PluginHost& host = browser_.PluginHost().Host();
  engineObjects_ = std::make_unique<EngineObjects>(host.Browser(), *engine_);
  bridge_ = std::make_unique<PluginBridge>(host, *engine_, *engineObjects_);
  elements_ = std::make_unique<PluginElements>(browser_.PluginHost(), report_, *bridge_,
                                               [this] { return Stopped(); });
  bridge_->hostname = location_.hostname;
  bridge_->onCall = [this](const PluginCall& call) { report_.Call(call); };
  bridge_->callDetail = options_.trace || options_.json || browser_.JsonReport();
  // The set lives inside the callback, so reasons are remembered for as long as the bridge keeps
  // it. If the same missing companion control refuses three calls, one warning is printed, but
  // with failOnRefusal each of the three is reported as a failure.
  bridge_->onRefused = [this, said = std::set<std::string>()](const PluginCall& call) mutable {
    // A refusal the allow list did not decide is the setup's, not the page's:
    // its reason is said once, with or without --trace.
    if (call.detail.refusal == cli::Refusal::NoCompanionControl && said.insert(call.detail.why).second) {
      report_.Print("warning", "plug-in " + CallTitle(call) + " refused: " + call.detail.why);
    }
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
  bridge_->onInstantiate = [this](const std::string& json) { return elements_->Instantiate(json); };
  bridge_->onDestroy = [this](int handle) { elements_->Remove(handle); };
  bridge_->onRunScript = [this](bool isInline, const std::string& text, int line,
                                const std::string& charset) {
    return scripts_->RunScript(isInline, text, line, charset);
  };
  bridge_->onReadResource = [this](const std::string& kind, const std::string& reference,
                                   const std::string& charset, std::string* text, std::string* from) {
    return scripts_->ReadResource(kind, reference, charset, text, from);
  };
  bridge_->onUncaughtError = [this](const ScriptValue& error) { errors_->ReportFailure(error); };
  bridge_->stopping = [this] { return Stopped(); };
  bridge_->onSourceLine = [this](const std::string& file, int line) {
    return scripts_->SourceLine(file, line);
  };
  // The plug-in reads window.location.hostname from the page's own global object.
  window_ = engineObjects_->Create(engine_->Global());
  host.Browser().Page().SetHostname(location_.hostname);
  host.Browser().Page().UseWindow(window_);
}

bool PageWindow::StartRuntime() {
  const std::string info = PageInfoJson(browser_, pageName_, location_, encoding_);
  // Answers false in every case, so a step can report and return in one statement. A start cut off
  // by the deadline is reported as a timeout, not as an error of the library or the runtime.
  auto failed = [this](const char* what, const ScriptOutcome& outcome) {
    if (engine_->TimedOut()) errors_->ReportTimeout(Place(what, 0));
    else {
      const std::string why = engine_->Text(outcome.value);
      browser_.Err() << "npzhost: " << what << " failed: " << why << "\n";
      browser_.Verdict().Fail(FailureKind::UncaughtError, std::string(what) + " failed: " + why);
    }
    return false;
  };
  // The DOM library's modules, then the runtime made with them.
  ScriptOutcome library = engine_->EvaluateCompiled(kDomLibraryBytecode, kDomLibraryBytecodeLength);
  // The compiled code evaluates to a function, and calling it gives the library that the runtime
  // takes as its last argument.
  if (library.ok) library = engine_->Call(library.value, ScriptValue(), {});
  if (!library.ok) return failed("the DOM library", library);
  ScriptOutcome runtime = engine_->EvaluateCompiled(kPageRuntimeBytecode, kPageRuntimeBytecodeLength);
  ScriptOutcome page = engine_->ParseJson(info);
  if (runtime.ok && page.ok) {
    runtime = engine_->Call(runtime.value, ScriptValue(),
                            {engine_->Global(), bridge_->MakeNatives(), page.value, library.value});
  }
  if (!runtime.ok) return failed("the page runtime", runtime);
  // Stored and shared only after the runtime's function has returned without error, so the bridge,
  // the errors and the scripts never receive a failed outcome's value.
  runtime_ = runtime.value;
  bridge_->runtime = runtime.value;
  errors_->UseRuntime(runtime_);
  scripts_->UseRuntime(runtime_);
  // Held, as the window is, so that the plug-in's every lookup finds them made.
  ScriptOutcome location = engine_->Get(engine_->Global(), "location");
  if (location.ok && location.value.IsObject()) locationObject_ = engineObjects_->Create(location.value);
  return true;
}

// The parse, with every script run as the parser reaches its end tag.
void PageWindow::Parse() {
  // A script that runs during the parse can be refused a plug-in call, and the refusal is reported
  // at running_, so a place is set first.
  running_ = Place(pageName_ + " (parsing)", 0);
  ScriptOutcome text = engine_->String(html_);
  // The parser is given the engine's string, so the page's own copy is emptied; a second Parse
  // would find no text.
  html_.clear();
  if (!text.ok) return errors_->ReportFailure(text.value);
  scripts_->CallRuntime("parse", {text.value});
  // Runs the microtasks the parse left queued before the event loop takes its first turn.
  scripts_->PerformMicrotaskCheckpoint();
}

// The event loop's turns: each call the runtime gives, until none is left;
// an interval that never stops runs until the deadline.
void PageWindow::RunEventLoop() {
  for (;;) {
    // Checked on each turn before more work is asked for, so a page whose timers keep renewing
    // themselves still ends here.
    if (engine_->PastDeadline()) {
      errors_->ReportTimeout(Place("", 0));
      return;
    }
    browser_.PluginHost().CollectGone();
    // The runtime answers null when nothing is left, or a pair: the function to call at 0 and the
    // text that names its place at 1.
    ScriptOutcome next = scripts_->CallRuntime("next");
    if (!next.ok || next.value.IsNull()) return;
    // Set before the call, so that what fails inside it is reported under this turn's name and not
    // the previous one's.
    running_ = Place(engine_->Text(engine_->Get(next.value, 1).value), 0);
    scripts_->CallAndReport(engine_->Get(next.value, 0).value);
    if (Stopped()) return;
  }
}

void PageWindow::RunUnloadEvents() {
  running_ = Place("an unload listener", 0);
  ScriptOutcome listeners = scripts_->CallRuntime("unload");
  if (!listeners.ok) return;
  // The length is read once, so a listener cannot prolong the loop by adding others, and Stopped
  // is asked before each call.
  const uint32_t count = engine_->Length(listeners.value);
  for (uint32_t i = 0; i < count && !Stopped(); ++i) {
    scripts_->CallAndReport(engine_->Get(listeners.value, i).value);
  }
}

// The page goes: the engine and every reference the host holds first, then
// each instance; the browser checks what the plug-in left behind once its
// last window has gone.
void PageWindow::Unload() {
  // Counted first, while the instances still exist.
  report_.Note("unload", Counted(elements_->LiveCount(), "instance"));
  PluginHost& host = browser_.PluginHost().Host();
  // Either pointer may be null, as locationObject_ is when the runtime failed to start. Each is
  // nulled after its release, so it cannot be released twice.
  for (NPObject** held : {&locationObject_, &window_}) {
    if (*held) host.Browser().ReleaseObject(*held);
    *held = nullptr;
  }
  // The host was given window_ in CreateEngine, and that reference has just been released.
  host.Browser().Page().UseWindow(nullptr);
  engineObjects_->Detach();
  // The bridge's script values and runtime_ belong to the engine's heap, so they are let go before
  // DestroyHeap. The count read after it then shows only values that something failed to release.
  bridge_->ReleaseScriptValues();
  runtime_.Reset();
  // Freeing the heap runs no script: the engine runs no finalizer of the page's.
  engine_->DestroyHeap();
  if (engine_->ValuesHeldAtEnd()) {
    browser_.Err() << "npzhost: " << Counted(engine_->ValuesHeldAtEnd(), "script value")
                   << " still held by the runner at unload (a fault of npzhost's)\n";
  }
  bridge_->ReleaseObjects();
  // A plug-in host that never started has no instances to destroy.
  if (!browser_.PluginHost().Started()) return;
  elements_->DestroyAll();
}

}  // namespace npzhost::page
