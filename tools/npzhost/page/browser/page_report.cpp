#include "tools/npzhost/page/browser/page_report.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <set>

#include "tools/npzhost/operations/output_format.h"

namespace npzhost::page {

std::string Counted(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

namespace {

const char* KindName(CallKind kind) {
  switch (kind) {
    case CallKind::Invoke: return "invoke";
    case CallKind::InvokeDefault: return "invokeDefault";
    case CallKind::GetProperty: return "getProperty";
    case CallKind::SetProperty: return "setProperty";
  }
  return "?";
}

// Members in the order written, "event" first, as sites writes "verb" first.
using Event = nlohmann::ordered_json;

// JSON text is UTF-8: bytes that are not become U+FFFD.
std::string Dump(const Event& event) {
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The operation mode's fields every call event carries, and those only --trace
// adds beside the walk's two arrays, "registry" and "skipped_levels".
const std::set<std::string> kCallFields = {"refusal", "hresult", "hresult_name", "entry", "why"};
const std::set<std::string> kTraceFields = {"host_calls", "hostname_read"};

// "MESSAGE (FILE:LINE:COLUMN)", as an error line prints it.
std::string ErrorText(const ScriptError& error) {
  std::string text = cli::EscapeControls(error.message);
  if (!error.file.empty()) {
    text += " (" + cli::EscapeControls(error.file);
    if (error.line > 0) text += ":" + std::to_string(error.line);
    if (error.line > 0 && error.column > 0) text += ":" + std::to_string(error.column);
    text += ")";
  }
  return text;
}

// One line, at once: a CI log read through a pipe, or a report file read
// while the run goes on, shows each line when it is said, not at the end.
void Say(std::ostream& out, const std::string& line) {
  out << line << "\n";
  out.flush();
}

}  // namespace

bool PageReport::AnyJson() const {
  for (const Sink& sink : sinks_) {
    if (sink.json) return true;
  }
  return false;
}

// The event with the page's name after its "event".
Event PageReport::Named(const Event& event) const {
  Event named;
  for (const auto& [key, value] : event.items()) {
    named[key] = value;
    if (key == "event") named["page"] = page_;
  }
  return named;
}

// One event to every JSON sink, with the page's name where it is named.
void PageReport::Line(const Event& event, bool reported) {
  const std::string plain = Dump(event), withPage = Dump(Named(event));
  for (const Sink& sink : sinks_) {
    if (sink.json && (reported || !sink.report)) Say(*sink.out, sink.named ? withPage : plain);
  }
}

bool PageReport::Reported(size_t bytes) {
  if (!reportsFull_ && bytes <= kReportedConsoleBytes - reportedBytes_) {
    reportedBytes_ += bytes;
    return true;
  }
  reportsFull_ = true;
  ++leftOutLines_;
  leftOutBytes_ += bytes;
  return false;
}

void PageReport::Fail(bool reported, FailureKind kind, const std::string& message,
                      const std::string& file, int line) {
  if (!verdict_ || (!reported && failedKinds_.count(kind))) return;
  failedKinds_.insert(kind);
  verdict_->Fail(kind, message, file, line);
}

void PageReport::Failure(FailureKind kind, const std::string& message, const std::string& file,
                         int line) {
  Fail(Reported(message.size()), kind, message, file, line);
}

void PageReport::EndPage() {
  if (!leftOutLines_) return;
  const std::string text = "\u2026 " + Counted(leftOutLines_, "more line") + " (" +
                           std::to_string(leftOutBytes_) + " bytes) left out";
  if (verdict_) verdict_->consoleLines.push_back(text);
  for (const Sink& sink : sinks_) {
    if (!sink.report) continue;
    const Event event = {{"event", "left_out"}, {"lines", leftOutLines_},
                         {"bytes", leftOutBytes_}, {"text", text}};
    Say(*sink.out, Dump(sink.named ? Named(event) : event));
  }
}

void PageReport::Header(const std::string& line) {
  for (const Sink& sink : sinks_) {
    if (!sink.json) Say(*sink.out, line);
  }
}

void PageReport::Print(const std::string& kind, const std::string& text) {
  const std::string line = kind + ": " + cli::EscapeControls(text);
  for (const Sink& sink : sinks_) {
    if (!sink.json) Say(*sink.out, line);
  }
  const bool reported = Reported(line.size());
  if (AnyJson()) Line({{"event", kind}, {"text", text}}, reported);
  if (verdict_ && reported) verdict_->consoleLines.push_back(line);
}

void PageReport::Assertion(const std::string& text, const std::string& file, int line) {
  ScriptError error;
  error.message = text;
  error.file = file;
  error.line = line;
  const std::string printed = "console.assert: " + ErrorText(error);
  for (const Sink& sink : sinks_) {
    if (!sink.json) Say(*sink.out, printed);
  }
  const bool reported = Reported(printed.size());
  if (AnyJson()) {
    Event event = {{"event", "console.assert"}, {"text", text}};
    if (!file.empty()) event["file"] = file, event["line"] = line;
    Line(event, reported);
  }
  if (verdict_ && reported) verdict_->consoleLines.push_back(printed);
  Fail(reported, FailureKind::Assertion, text, file, line);
}

void PageReport::Error(const ScriptError& error, FailureKind kind) {
  const std::string printed = "error: " + ErrorText(error);
  for (const Sink& sink : sinks_) {
    if (sink.json) continue;
    Say(*sink.out, printed);
  }
  // The stops (the deadline, the memory cap) come once a page and are
  // always reported; a page's uncaught errors are its console's lines.
  const bool stop = kind == FailureKind::Timeout || kind == FailureKind::MemoryLimit;
  const bool reported = stop || Reported(printed.size());
  if (AnyJson()) {
    Event event = {{"event", "error"}, {"message", error.message}, {"file", error.file},
                   {"line", error.line}};
    if (error.column > 0) event["column"] = error.column;
    if (!error.url.empty()) event["url"] = error.url;
    Line(event, reported);
  }
  if (!verdict_) return;
  // A stop by --timeout is the runner's doing; the rest the browser's console shows.
  auto& lines = kind == FailureKind::Timeout ? verdict_->runnerLines : verdict_->consoleLines;
  if (reported) lines.push_back(printed);
  Fail(reported, kind, error.message, error.file, error.line);
}

void PageReport::Call(const PluginCall& call) {
  for (const Sink& sink : sinks_) {
    if (sink.json) {
      CallJson(*sink.out, call, sink.named);
      continue;
    }
    if (!trace_) continue;
    std::string line = "plug-in " + CallTitle(call) + ": ";
    if (!call.answered) line += "refused";
    else if (call.kind == CallKind::SetProperty) line += "accepted";
    else line += call.value;
    Say(*sink.out, cli::EscapeControls(line));
    cli::ForEachTraceLine(call.detail,
                          [&sink](const std::string& trace) { Say(*sink.out, trace); });
  }
}

void PageReport::CallJson(std::ostream& out, const PluginCall& call, bool named) {
  Event event = {{"event", "call"},
                 {"object", call.object},
                 {"kind", KindName(call.kind)},
                 {"member", call.member},
                 {"answered", call.answered}};
  if (!call.valueType.empty()) {
    event["type"] = call.valueType;
    event["value"] = Event::parse(call.valueJson, nullptr, false);
  }
  // The operation mode's fields, under the same names.
  const nlohmann::ordered_json judged = cli::ResultJson(call.detail, true);
  for (const auto& [key, value] : judged.items()) {
    if (kCallFields.count(key) || (trace_ && kTraceFields.count(key))) event[key] = value;
  }
  if (named) event = Named(event);
  // The walk's arrays, long for a long walk, last and item by item.
  cli::JsonLineWriter line(out);
  for (const auto& [key, value] : event.items()) line.Member(key, value);
  if (trace_) {
    cli::WriteRegistry(call.detail, line);
    cli::WriteSkippedLevels(call.detail, line);
  }
  line.End();
  out.flush();
}

void PageReport::Note(const std::string& event, const std::string& text) {
  for (const Sink& sink : sinks_) {
    if (!sink.json && trace_) Say(*sink.out, event + ": " + cli::EscapeControls(text));
  }
  if (AnyJson()) Line({{"event", event}, {"text", text}});
}

void PageReport::PluginProcess(const std::string& event, const std::string& line,
                               const std::string& plugin, const std::string& call,
                               const std::string& what, std::optional<FailureKind> kind) {
  const std::string printed = cli::EscapeControls(line);
  for (const Sink& sink : sinks_) {
    if (!sink.json) Say(*sink.out, printed);
  }
  if (AnyJson()) {
    Line({{"event", event}, {"plugin", plugin}, {"call", call}, {"what", what}, {"text", line}});
  }
  if (verdict_) {
    verdict_->runnerLines.push_back(printed);
    if (kind) verdict_->Fail(*kind, line);
  }
}

void PageReport::Problem(const std::string& event, const std::string& text, FailureKind kind) {
  const std::string printed = "error: " + cli::EscapeControls(text);
  for (const Sink& sink : sinks_) {
    if (!sink.json) Say(*sink.out, printed);
  }
  if (AnyJson()) Line({{"event", "error"}, {"during", event}, {"message", text}});
  if (verdict_) {
    verdict_->runnerLines.push_back(printed);
    verdict_->Fail(kind, text);
  }
}

}  // namespace npzhost::page
