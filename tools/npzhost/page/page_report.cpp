#include "tools/npzhost/page/page_report.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <set>

#include "tools/npzhost/operations/output_format.h"

namespace npzhost::page {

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

}  // namespace

void PageReport::Print(const std::string& kind, const std::string& text) {
  if (json_) {
    out_ << Dump({{"event", kind}, {"text", text}}) << "\n";
  } else {
    out_ << kind << ": " << cli::EscapeControls(text) << "\n";
  }
  // Flushed at once, so that console output is visible while the page is still running.
  out_.flush();
}

void PageReport::Error(const ScriptError& error) {
  if (json_) {
    Event event = {{"event", "error"}, {"message", error.message}, {"file", error.file},
                   {"line", error.line}};
    if (error.column > 0) event["column"] = error.column;
    out_ << Dump(event) << "\n";
    return;
  }
  out_ << "error: " << cli::EscapeControls(error.message);
  if (!error.file.empty()) {
    out_ << " (" << cli::EscapeControls(error.file);
    if (error.line > 0) out_ << ":" << error.line;
    if (error.line > 0 && error.column > 0) out_ << ":" << error.column;
    out_ << ")";
  }
  out_ << "\n";
}

void PageReport::Call(const PluginCall& call) {
  if (json_) {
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
    // The walk's arrays, long for a long walk, last and item by item.
    cli::JsonLineWriter line(out_);
    for (const auto& [key, value] : event.items()) line.Member(key, value);
    if (trace_) {
      cli::WriteRegistry(call.detail, line);
      cli::WriteSkippedLevels(call.detail, line);
    }
    line.End();
    return;
  }
  if (!trace_) return;
  std::string line = "plug-in " + CallTitle(call) + ": ";
  if (!call.answered) line += "refused";
  else if (call.kind == CallKind::SetProperty) line += "accepted";
  else line += call.value;
  out_ << cli::EscapeControls(line) << "\n";
  cli::ForEachTraceLine(call.detail, [this](const std::string& trace) { out_ << trace << "\n"; });
}

void PageReport::Note(const std::string& event, const std::string& text) {
  if (json_) out_ << Dump({{"event", event}, {"text", text}}) << "\n";
  else if (trace_) out_ << event << ": " << cli::EscapeControls(text) << "\n";
}

void PageReport::Problem(const std::string& event, const std::string& text) {
  // Shares the event name "error" with script errors; `during` tells them apart and stands in for
  // file and line.
  if (json_) out_ << Dump({{"event", "error"}, {"during", event}, {"message", text}}) << "\n";
  else out_ << "error: " << cli::EscapeControls(text) << "\n";
}

}  // namespace npzhost::page
