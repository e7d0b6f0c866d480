// One JavaScript engine heap for one page run, with a deadline: once it has
// passed, the engine's execution-time hook makes every running script throw,
// so a page that never ends is stopped.
#pragma once

#include <cstdint>
#include <string>

#include "duktape.h"

namespace npzhost::page {

// Where and why a script failed, for "error: MESSAGE (FILE:LINE)".
struct ScriptError {
  std::string message;
  std::string file;
  int line = 0;
  bool handled = false;  // window.onerror or an error listener took it
  std::string hint;      // one more line for the reader, e.g. about the language
};

class ScriptEngine {
 public:
  explicit ScriptEngine(double timeoutSeconds);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  duk_context* Context() const { return context_; }
  // Ends the heap (its finalizers run, inside the deadline); the clock stays.
  void DestroyHeap();
  // What native functions get back from Owner().
  void SetOwner(void* owner) { clock_.owner = owner; }
  static void* Owner(duk_context* context);

  // Starts the deadline's clock: from the first byte of the page read to
  // the end of unload, one bound of real time.
  void StartClock();
  // Real milliseconds since the clock started.
  static double ElapsedMs(duk_context* context);
  bool TimedOut() const { return clock_.expired; }
  // Where the script was when the deadline passed: the innermost page
  // script's file and line, or an empty file.
  ScriptError StoppedAt() const;
  // Whether the deadline has passed, for loops of the host's own.
  bool PastDeadline();
  double TimeoutSeconds() const { return timeoutSeconds_; }

  // Compiles `source` (the engine's text) as a program of `file` and runs it.
  // `firstLine` is the line of the page the source starts on.
  bool RunProgram(const std::string& source, const std::string& file, int firstLine,
                  ScriptError* error);
  // Calls the function on top of the stack with no arguments and pops it.
  bool CallTop(ScriptError* error);
  // Keeps the value on top of the stack (popped) under `key`, out of page
  // script's reach; PushKept pushes it back.
  void Keep(const char* key);
  void PushKept(const char* key);
  // Turns the error on top of the stack into `error` and pops it.
  void TakeError(ScriptError* error);

 private:
  struct Clock {
    uint64_t deadline = 0;
    uint64_t start = 0;
    int64_t fineStart = 0;
    bool running = false;
    bool expired = false;
    void* owner = nullptr;
    duk_context* context = nullptr;  // for the place the deadline found running
    std::string stoppedFile;
    int stoppedLine = 0;
  };
  // The engine's execution-time hook, named in its build configuration.
  friend int ::npz_duk_exec_timeout(void* udata);
  static bool Expired(Clock* clock);
  static void RecordStop(Clock* clock);

  double timeoutSeconds_;
  Clock clock_;
  duk_context* context_ = nullptr;
};

}  // namespace npzhost::page
