// What a page run prints, as it happens: one line per console call, alert
// and uncaught error, each plug-in call under --trace; or one JSON object
// per event with --json. A run of several pages also writes the JSON lines
// of a report, each event naming its page, and keeps each line for the
// page's verdict.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tools/npzhost/page/browser/page_verdict.h"
#include "tools/npzhost/page/bridge/plugin_call.h"
#include "tools/npzhost/page/engine/script_engine.h"

namespace npzhost::page {

// "1 object", "2 objects": a count as the report's lines give it.
std::string Counted(size_t count, const std::string& noun);

class PageReport {
 public:
  PageReport(std::ostream& out, bool json, bool trace) : trace_(trace) {
    sinks_.push_back({&out, json, false});
  }

  // Every event also to `out` as a JSON line naming the page.
  void AddJsonSink(std::ostream& out) { sinks_.push_back({&out, true, true}); }
  // The page's name in JSON events; in those of the first stream too when `everywhere`.
  void NamePage(const std::string& page, bool everywhere) {
    page_ = page;
    sinks_.front().named = everywhere;
  }
  // Each line and failure kept in `verdict` too.
  void RecordInto(PageVerdict* verdict) { verdict_ = verdict; }

  // A line of the plain output as it is given ("page: a.html").
  void Header(const std::string& line);
  // "console.log: TEXT", "alert: TEXT".
  void Print(const std::string& kind, const std::string& text);
  // "console.assert: Assertion failed: MESSAGE (FILE:LINE)".
  void Assertion(const std::string& text, const std::string& file, int line);
  // "error: MESSAGE (FILE:LINE)", a syntax error's with ":COLUMN".
  void Error(const ScriptError& error, FailureKind kind);
  // A plug-in call; printed only with --trace or --json.
  void Call(const PluginCall& call);
  // A step of the page's life ("embed", "unload"): printed with --trace.
  void Note(const std::string& event, const std::string& text);
  // What went wrong outside the page's scripts ("embed", "unload"):
  // always printed, as "error: TEXT".
  void Problem(const std::string& event, const std::string& text, FailureKind kind);
  // What became of the plug-in's process ("plugin crashed: ..."): always
  // printed as the line; with --json an event of `event` with the facts; a
  // failure of `kind` when one is given.
  void PluginProcess(const std::string& event, const std::string& line, const std::string& plugin,
                     const std::string& call, const std::string& what,
                     std::optional<FailureKind> kind = std::nullopt);

 private:
  struct Sink {
    std::ostream* out;
    bool json;
    bool named;  // its JSON events name the page
  };
  nlohmann::ordered_json Named(const nlohmann::ordered_json& event) const;
  void Line(const nlohmann::ordered_json& event);
  void CallJson(std::ostream& out, const PluginCall& call, bool named);
  bool AnyJson() const;

  std::vector<Sink> sinks_;
  bool trace_;
  std::string page_;
  PageVerdict* verdict_ = nullptr;
};

}  // namespace npzhost::page
