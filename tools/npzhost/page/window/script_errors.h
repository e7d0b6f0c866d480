// How a window tells what its script threw: as the page runtime describes
// it (window.onerror told first), a timeout at the place the engine or the
// runner saw running, and one account of the memory cap.
#pragma once

#include <string>

#include "tools/npzhost/page/browser/page_report.h"
#include "tools/npzhost/page/browser/page_run_options.h"
#include "tools/npzhost/page/engine/script_engine.h"

namespace npzhost::page {

// A place in the page, for the line of an error or of what runs now.
ScriptError Place(const std::string& file, int line, const std::string& message = "");

class ScriptErrors {
 public:
  // `running`: what the window runs now, for the place of an error or a
  // timeout the engine cannot tell.
  ScriptErrors(ScriptEngine& engine, PageReport& report, const PageRunOptions& options,
               const ScriptError& running)
      : engine_(engine), report_(report), options_(options), running_(running) {}

  // The page runtime, once it is made: it describes errors as the page sees them.
  void UseRuntime(const ScriptValue& runtime) { runtime_ = &runtime; }

  ScriptError Describe(const ScriptValue& error);
  // What script threw, reported; `file` names where it ran when the error does not.
  void ReportFailure(const ScriptValue& thrown, const std::string& file = "");
  void ReportError(const ScriptError& error, FailureKind kind = FailureKind::UncaughtError);
  void ReportTimeout(const ScriptError& error);
  // The memory cap reached: with the error it threw, else placed at `where`.
  void ReportMemoryCap(const ScriptValue& thrown, const ScriptError& where);
  // Script that ended well may still have met the cap (a failure it caught)
  // or the deadline (between two Promise jobs): the page is stopped either
  // way, and that is its verdict.
  void ReportStop();

 private:
  ScriptEngine& engine_;
  PageReport& report_;
  const PageRunOptions& options_;
  const ScriptError& running_;
  const ScriptValue* runtime_ = nullptr;
  bool timedOut_ = false;
  bool memoryCapped_ = false;
};

}  // namespace npzhost::page
