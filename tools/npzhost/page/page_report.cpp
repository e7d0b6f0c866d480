#include "tools/npzhost/page/page_report.h"

#include <nlohmann/json.hpp>

#include <ostream>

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
      nlohmann::json calls = nlohmann::json::array(), opens = nlohmann::json::array();
      for (const HostCall& host : call.calls) calls.push_back(Describe(host));
      for (const RegistryOpen& open : call.opens) {
        opens.push_back({{"hive", HiveName(open.hive)}, {"path", open.path},
                         {"found", open.result == ERROR_SUCCESS}, {"error", open.result}});
      }
      event["host_calls"] = calls;
      event["registry"] = opens;
      event["why"] = call.why;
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
  for (const HostCall& host : call.calls) {
    out_ << "  host " << cli::EscapeControls(Describe(host)) << "\n";
  }
  for (const RegistryOpen& open : call.opens) {
    out_ << "  registry " << cli::FormatRegistryOpen(open) << "\n";
  }
  if (!call.why.empty()) out_ << "  why: " << call.why << "\n";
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
