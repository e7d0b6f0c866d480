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

// JSON text is UTF-8: bytes that are not become U+FFFD.
std::string Dump(const nlohmann::json& event) {
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::set<std::string> kTraceFields = {
    "refusal", "hresult", "hresult_name", "entry",   "host_calls",
    "hostname_read", "skipped_levels", "registry", "why"};

}  // namespace

void PageReport::Print(const std::string& kind, const std::string& text) {
  if (json_) {
    out_ << Dump({{"event", kind}, {"text", text}}) << "\n";
  } else {
    out_ << kind << ": " << cli::EscapeControls(text) << "\n";
  }
  out_.flush();
}

void PageReport::Error(const ScriptError& error) {
  if (json_) {
    out_ << Dump({{"event", "error"}, {"message", error.message}, {"file", error.file},
                  {"line", error.line}})
         << "\n";
    return;
  }
  out_ << "error: " << cli::EscapeControls(error.message);
  if (!error.file.empty()) {
    out_ << " (" << cli::EscapeControls(error.file);
    if (error.line > 0) out_ << ":" << error.line;
    out_ << ")";
  }
  out_ << "\n";
}

void PageReport::Call(const PluginCall& call) {
  if (json_) {
    nlohmann::json event = {{"event", "call"},
                            {"object", call.object},
                            {"kind", KindName(call.kind)},
                            {"member", call.member},
                            {"answered", call.answered},
                            {"value", call.value}};
    if (trace_) {
      // The operation mode's trace fields, under the same names.
      const nlohmann::ordered_json traced = cli::ResultJson(call.detail, true);
      for (const auto& [key, value] : traced.items()) {
        if (kTraceFields.count(key)) event[key] = value;
      }
    }
    out_ << Dump(event) << "\n";
    return;
  }
  if (!trace_) return;
  std::string line = "plug-in " + CallTitle(call) + ": ";
  if (!call.answered) line += "refused";
  else if (call.kind == CallKind::SetProperty) line += "accepted";
  else line += call.value;
  out_ << cli::EscapeControls(line) << "\n";
  for (const std::string& trace : cli::FormatTraceLines(call.detail)) out_ << trace << "\n";
}

void PageReport::Note(const std::string& event, const std::string& text) {
  if (json_) out_ << Dump({{"event", event}, {"text", text}}) << "\n";
  else if (trace_) out_ << event << ": " << cli::EscapeControls(text) << "\n";
}

void PageReport::Problem(const std::string& event, const std::string& text) {
  if (json_) out_ << Dump({{"event", "error"}, {"during", event}, {"message", text}}) << "\n";
  else out_ << "error: " << cli::EscapeControls(text) << "\n";
}

}  // namespace npzhost::page
