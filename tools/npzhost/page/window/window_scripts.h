// A window's scripts: each one's source read through the browser's loader
// and decoded as browsers decode it, run as a classic script of its file,
// its uncaught error reported, and the microtask checkpoint after it and
// after every callback of the event loop, once no page script is on the
// stack. Keeps each script's text for the source line of an error.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/npzhost/page/browser/page_report.h"
#include "tools/npzhost/page/engine/script_engine.h"
#include "tools/npzhost/page/loader/page_loader.h"
#include "tools/npzhost/page/window/script_errors.h"

namespace npzhost::page {

class WindowScripts {
 public:
  // `running`: what runs now, kept up to date here. `stopped`: whether the
  // page has been stopped (its deadline, the cap, a plug-in that could not load).
  WindowScripts(ScriptEngine& engine, ScriptErrors& errors, ScriptError& running,
                const PageLoader& loader, PageReport& report, std::function<bool()> stopped)
      : engine_(engine),
        errors_(errors),
        running_(running),
        loader_(loader),
        report_(report),
        stopped_(std::move(stopped)) {}

  // The document its references are made from, its name in places, and its
  // encoding, the fallback of what it loads.
  void UseDocument(const std::string& pageName, PageResources document, std::string encoding);
  void UseRuntime(const ScriptValue& runtime) { runtime_ = &runtime; }

  // An inline script's text, or an external one's reference: false when
  // that could not be read.
  bool RunScript(bool isInline, const std::string& text, int line, const std::string& charset);
  // A script or style sheet the page names, decoded; false with what was tried.
  // In the encoding its byte order mark names, else its charset attribute's
  // (a style sheet's @charset first), else the page's, as browsers decode.
  bool ReadResource(const std::string& kind, const std::string& reference, const std::string& charset,
                    std::string* text, std::string* from, int line = 0);
  // Runs a function of the event loop's; reports its uncaught error.
  void CallAndReport(const ScriptValue& function);
  // Calls a method of the page runtime; reports what it throws.
  ScriptOutcome CallRuntime(const char* method, const std::vector<ScriptValue>& arguments = {});
  // The checkpoint after a script or a callback: its Promise jobs, then the
  // rejections none of them handled.
  void PerformMicrotaskCheckpoint();
  std::string SourceLine(const std::string& file, int line) const;

 private:
  // One script's source, run; its uncaught error reported; then, unless
  // page script is still on the stack, the microtask checkpoint.
  void RunProgram(const std::string& source, const std::string& file, int line);

  ScriptEngine& engine_;
  ScriptErrors& errors_;
  ScriptError& running_;
  const PageLoader& loader_;
  PageReport& report_;
  std::function<bool()> stopped_;
  const ScriptValue* runtime_ = nullptr;
  std::string pageName_;
  std::optional<PageResources> document_;
  std::string encoding_;
  // How many scripts and callbacks of the page's are on the stack.
  int pageScriptDepth_ = 0;
  // Each script run, by its file: the line it starts on and its text.
  std::map<std::string, std::vector<std::pair<int, std::string>>> sources_;
};

}  // namespace npzhost::page
