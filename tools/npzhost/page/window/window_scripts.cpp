#include "tools/npzhost/page/window/window_scripts.h"

#include "tools/npzhost/page/loader/page_encoding.h"

namespace npzhost::page {

void WindowScripts::UseDocument(const std::string& pageName, PageResources document,
                                std::string encoding) {
  pageName_ = pageName;
  document_.emplace(std::move(document));
  encoding_ = std::move(encoding);
}

ScriptOutcome WindowScripts::CallRuntime(const char* method, const std::vector<ScriptValue>& arguments) {
  ScriptOutcome outcome = engine_.CallMethod(*runtime_, method, arguments);
  if (!outcome.ok) errors_.ReportFailure(outcome.value);
  return outcome;
}

void WindowScripts::CallAndReport(const ScriptValue& function) {
  ++pageScriptDepth_;
  ScriptOutcome outcome = engine_.Call(function, ScriptValue(), {});
  --pageScriptDepth_;
  if (!outcome.ok) errors_.ReportFailure(outcome.value);
  else errors_.ReportStop();
  if (pageScriptDepth_ == 0) PerformMicrotaskCheckpoint();
}

void WindowScripts::RunProgram(const std::string& source, const std::string& file, int line) {
  sources_[file].emplace_back(line, source);
  ++pageScriptDepth_;
  ScriptOutcome outcome = engine_.Evaluate(source, file, line);
  --pageScriptDepth_;
  if (!outcome.ok) errors_.ReportFailure(outcome.value, file);
  else errors_.ReportStop();
  if (pageScriptDepth_ == 0) PerformMicrotaskCheckpoint();
}

void WindowScripts::PerformMicrotaskCheckpoint() {
  if (stopped_()) return;
  engine_.RunMicrotasks([this](const ScriptValue& error) { errors_.ReportFailure(error); });
  errors_.ReportStop();
  if (stopped_()) return;
  for (const ScriptValue& reason : engine_.TakeUnhandledRejections()) {
    // As the browsers' consoles show it; window.onerror is not told.
    ScriptError error = engine_.Describe(reason);
    error.message = "Uncaught (in promise) " + error.message;
    if (error.file.empty()) error.file = running_.file, error.line = running_.line;
    errors_.ReportError(error);
  }
}

bool WindowScripts::RunScript(bool isInline, const std::string& text, int line,
                              const std::string& charset) {
  if (stopped_()) return true;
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

bool WindowScripts::ReadResource(const std::string& kind, const std::string& reference,
                                 const std::string& charset, std::string* text, std::string* from,
                                 int line) {
  const Resource resource = loader_.Load(kind, reference, *document_);
  *from = resource.from;
  if (!resource.found) {
    report_.Failure(FailureKind::MissingResource,
                  kind + " " + ShownReference(reference, resource.url) + " not loaded: " + resource.from,
                  line > 0 ? pageName_ : "", line);
    return false;
  }
  std::string encoding = EncodingOfByteOrderMark(resource.bytes);
  if (encoding.empty() && kind == "style sheet" && resource.bytes.compare(0, 10, "@charset \"") == 0) {
    const size_t close = resource.bytes.find('"', 10);
    if (close != std::string::npos) encoding = EncodingForLabel(resource.bytes.substr(10, close - 10));
  }
  if (encoding.empty()) encoding = EncodingForLabel(charset);
  if (encoding.empty()) encoding = encoding_;
  *text = DecodeToUtf8(resource.bytes, encoding);
  return true;
}

std::string WindowScripts::SourceLine(const std::string& file, int line) const {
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

}  // namespace npzhost::page
