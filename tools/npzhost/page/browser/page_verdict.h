// What one page's run found, for the run's exit status and its reports:
// each failure with its kind, in the order it happened, and the lines the
// page and the runner printed.
#pragma once

#include <string>
#include <vector>

namespace npzhost::page {

// In the one order that picks an exit status: the first kind any page
// failed with gives the run's.
enum class FailureKind {
  Interrupted,        // the run was ended while the page ran: 130
  BadAddress,         // --url refused: 2
  PageUnreadable,     // the page file could not be read: 1
  PluginNotLoadable,  // 4
  PluginStartRefused, // NP_GetEntryPoints or NP_Initialize refused: 5
  Timeout,            // 8
  MemoryLimit,        // 10
  PluginHung,         // the plug-in's process did not answer and was ended: 13
  PluginCrashed,      // the plug-in's process crashed (the page went on): 12
  UncaughtError,      // an uncaught error, an unhandled rejection, a syntax error: 7
  Assertion,          // a failed console.assert: 7
  MissingResource,    // a script or style sheet that could not be read (the page went on): 11
  InstanceRefused,    // NPP_New, NPP_SetWindow or the script object refused: 5
  LeftBehind,         // 9
  Refusal,            // with --fail-on-refusal, a refused call: 6
};

int ExitStatusOf(FailureKind kind);
// "timeout", "uncaught-error", "assertion" ..., the reports' type.
const char* KindName(FailureKind kind);
// A kind by which the page could not be tried at all (a JUnit error, not a failure).
bool KeptFromRunning(FailureKind kind);

struct Failure {
  FailureKind kind;
  std::string message;
  std::string file;  // empty where no place in the page is known
  int line = 0;
  // "page.html:3", "lib.js", or empty.
  std::string Place() const;
};

struct PageVerdict {
  std::string page;  // as it was named on the command line, or found in a folder
  std::vector<Failure> failures;
  // The page's console lines (console.*, dialogs, navigation, its uncaught
  // errors) and the runner's own (its problems, its standard error), as printed.
  std::vector<std::string> consoleLines;
  std::vector<std::string> runnerLines;
  double seconds = 0;
  bool ranInTwin = false;  // the npzhost of the other architecture ran the whole run

  void Fail(FailureKind kind, const std::string& message, const std::string& file = "",
            int line = 0);
  bool Passed() const { return failures.empty(); }
  // The failure that decides: the first of the first kind in the order.
  const Failure* Deciding() const;
  // 0 when the page passed, else the deciding kind's exit status.
  int Status() const;
};

// The run's exit status: 0 when every page passed, else that of the first
// kind in the order any page failed with.
int RunStatus(const std::vector<PageVerdict>& verdicts);

}  // namespace npzhost::page
