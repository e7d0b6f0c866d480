// What a page run prints, as it happens: one line per console call, alert
// and uncaught error, each plug-in call under --trace; or one JSON object
// per event with --json.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/npzhost/page/plugin_call.h"
#include "tools/npzhost/page/engine/script_engine.h"

namespace npzhost::page {

class PageReport {
 public:
  PageReport(std::ostream& out, bool json, bool trace) : out_(out), json_(json), trace_(trace) {}

  // "console.log: TEXT", "alert: TEXT".
  void Print(const std::string& kind, const std::string& text);
  // "error: MESSAGE (FILE:LINE)", a syntax error's with ":COLUMN".
  void Error(const ScriptError& error);
  // A plug-in call; printed only with --trace or --json.
  void Call(const PluginCall& call);
  // A step of the page's life ("embed", "unload"): printed with --trace.
  void Note(const std::string& event, const std::string& text);
  // What went wrong outside the page's scripts ("embed", "unload"):
  // always printed, as "error: TEXT".
  void Problem(const std::string& event, const std::string& text);

 private:
  std::ostream& out_;
  bool json_;
  bool trace_;
};

}  // namespace npzhost::page
