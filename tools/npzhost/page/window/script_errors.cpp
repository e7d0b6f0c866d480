#include "tools/npzhost/page/window/script_errors.h"

#include <cstdio>

namespace npzhost::page {

ScriptError Place(const std::string& file, int line, const std::string& message) {
  ScriptError place;
  place.message = message;
  place.file = file;
  place.line = line;
  return place;
}

ScriptError ScriptErrors::Describe(const ScriptValue& error) {
  ScriptError described = engine_.Describe(error);
  if (!runtime_ || runtime_->IsUndefined()) return described;
  ScriptOutcome account = engine_.CallMethod(*runtime_, "describe", {error});
  if (!account.ok || !engine_.IsArray(account.value)) return described;
  auto item = [this, &account](uint32_t index) { return engine_.Get(account.value, index).value; };
  described.message = engine_.Text(item(0));
  described.file = engine_.Text(item(1));
  described.line = engine_.Int32Of(item(2));
  described.handled = engine_.Truthy(item(3));
  described.column = engine_.Int32Of(item(4));
  described.url = engine_.Text(item(5));
  return described;
}

void ScriptErrors::ReportFailure(const ScriptValue& thrown, const std::string& file) {
  if (engine_.MemoryCapReached() && !engine_.TimedOut()) {
    ReportMemoryCap(thrown, Place(file.empty() ? running_.file : file, 0));
    return;
  }
  ScriptError error = Describe(thrown);
  if (error.file.empty()) error.file = file;
  ReportError(error);
}

void ScriptErrors::ReportMemoryCap(const ScriptValue& thrown, const ScriptError& where) {
  // One account of the cap: what the page got, as the browsers word it.
  if (memoryCapped_) return;
  memoryCapped_ = true;
  char limit[32], heap[32];
  std::snprintf(limit, sizeof limit, "%u", options_.memoryLimitMb);
  std::snprintf(heap, sizeof heap, "%zu", engine_.HeapBytes() / (1024 * 1024));
  report_.Problem("memory", engine_.ProcessMemoryRanOut()
                                ? std::string("the process ran out of memory with ") + heap +
                                      " MB of script heap, below --memory-limit (" + limit + " MB)"
                                : std::string("the page's script heap reached --memory-limit (") +
                                      limit + " MB)",
                  FailureKind::MemoryLimit);
  ScriptError error = thrown.IsUndefined() ? ScriptError() : engine_.Describe(thrown);
  error.message = "InternalError: out of memory";
  if (error.file.empty()) error = Place(where.file, where.line, error.message);
  report_.Error(error, FailureKind::MemoryLimit);
}

void ScriptErrors::ReportStop() {
  if (engine_.TimedOut()) ReportTimeout(Place("", 0));
  else if (engine_.MemoryCapReached()) ReportMemoryCap(ScriptValue(), running_);
}

void ScriptErrors::ReportError(const ScriptError& error, FailureKind kind) {
  if (engine_.TimedOut()) {
    ReportTimeout(error);
    return;
  }
  if (error.handled) {
    report_.Note("error", "handled by the page: " + error.message);
    return;
  }
  report_.Error(error, kind);
}

void ScriptErrors::ReportTimeout(const ScriptError& error) {
  if (timedOut_) return;
  timedOut_ = true;
  // The loop's own line when the engine saw one, else what the runner ran.
  ScriptError stopped = engine_.StoppedAt();
  // A timer's callback says where the timer was set, too.
  const std::string within =
      !stopped.file.empty() && running_.file.rfind("a timer set at ", 0) == 0
          ? " in " + running_.file
          : "";
  if (stopped.file.empty()) stopped = error.file.empty() || error.line == 0 ? running_ : error;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options_.timeoutSeconds);
  stopped.message = std::string("page still running after ") + seconds +
                    " s (--timeout), stopped" + within;
  report_.Error(stopped, FailureKind::Timeout);
}

}  // namespace npzhost::page
