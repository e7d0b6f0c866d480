// What a page run prints, as it happens: one line per console call, alert
// and uncaught error, each plug-in call under --trace; or one JSON object
// per event with --json. A run of several pages also writes the JSON lines
// of a report, each event naming its page, and keeps each line for the
// page's verdict.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tools/npzhost/page/browser/page_verdict.h"
#include "tools/npzhost/page/bridge/plugin_call.h"
#include "tools/npzhost/page/engine/script_engine.h"

namespace npzhost::page {

// The bytes of console lines (and of the failures they bring) one page keeps
// for the reports: its verdict's lines and failures, the JSON report's
// console events. Past it the reports get a count of what was left out;
// the plain output and --json still get every line as it comes.
constexpr size_t kReportedConsoleBytes = 1024 * 1024;

// "1 object", "2 objects": a count as the report's lines give it.
std::string Counted(size_t count, const std::string& noun);

class PageReport {
 public:
  PageReport(std::ostream& out, bool json, bool trace) : trace_(trace) {
    sinks_.push_back({&out, json, false});
  }

  // Every event also to `out` as a JSON line naming the page: a report, its
  // console events within kReportedConsoleBytes.
  void AddJsonSink(std::ostream& out) { sinks_.push_back({&out, true, true, true}); }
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
  // A failure of the page's that prints no line of its own (a refused call
  // under --fail-on-refusal), kept within the same bound as console lines.
  void Failure(FailureKind kind, const std::string& message, const std::string& file, int line);
  // The page is over: the reports learn how much of its console they lack
  // ("… 12 more lines (3456 bytes) left out").
  void EndPage();

 private:
  struct Sink {
    std::ostream* out;
    bool json;
    bool named;  // its JSON events name the page
    bool report = false;  // a report's: the page's console within the bound
  };
  nlohmann::ordered_json Named(const nlohmann::ordered_json& event) const;
  // To every JSON sink; to the reports' only when `reported`.
  void Line(const nlohmann::ordered_json& event, bool reported = true);
  // Whether a console line of `bytes` still fits the reports' bound; once
  // one does not, none after it does, so that what they keep is the start.
  bool Reported(size_t bytes);
  // The failure kept in the verdict if it fits, or if it is the first of its kind.
  void Fail(bool reported, FailureKind kind, const std::string& message, const std::string& file,
            int line);
  void CallJson(std::ostream& out, const PluginCall& call, bool named);
  bool AnyJson() const;

  std::vector<Sink> sinks_;
  bool trace_;
  std::string page_;
  PageVerdict* verdict_ = nullptr;
  size_t reportedBytes_ = 0;
  bool reportsFull_ = false;
  size_t leftOutLines_ = 0, leftOutBytes_ = 0;
  std::set<FailureKind> failedKinds_;
};

}  // namespace npzhost::page
