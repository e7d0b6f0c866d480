// One JavaScript engine for one page run: its heap with a memory cap, a
// stack bound, and a deadline of real time that the engine's interrupt
// check and its allocator both watch, so that a page that never ends, or
// only allocates, is stopped. The runner speaks to it in its own terms
// (ScriptValue, NativeFunction, ScriptOutcome); only the engine's files
// call QuickJS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/npzhost/page/engine/script_value.h"

namespace npzhost::page {

// Where and why a script failed, for "error: MESSAGE (FILE:LINE)".
struct ScriptError {
  std::string message;
  std::string file;
  int line = 0;
  int column = 0;        // known for syntax errors only
  std::string url;       // the script's URL (the page's for an inline script), where known
  bool handled = false;  // window.onerror or an error listener took it
};

// What running script gave: its value, or the value it threw.
struct ScriptOutcome {
  bool ok = true;
  ScriptValue value;
};

// One call page script made to a native function.
class NativeCall {
 public:
  NativeCall(const ScriptValue& self, std::vector<ScriptValue> arguments)
      : self_(self), arguments_(std::move(arguments)) {}
  size_t Count() const { return arguments_.size(); }
  // The argument at `index`, undefined past the last one.
  const ScriptValue& Argument(size_t index) const;
  const ScriptValue& This() const { return self_; }
  // What the call gives back (undefined unless set), or what it throws.
  void Return(ScriptValue value) { result_ = std::move(value); }
  void Throw(ScriptValue error) {
    result_ = std::move(error);
    threw_ = true;
  }
  // The value made, or, where making it failed, what the engine threw.
  void Answer(ScriptOutcome made) {
    if (made.ok) Return(std::move(made.value));
    else Throw(std::move(made.value));
  }
  ScriptValue& Result() { return result_; }
  bool Threw() const { return threw_; }

 private:
  const ScriptValue& self_;
  std::vector<ScriptValue> arguments_;
  ScriptValue undefined_;
  ScriptValue result_;
  bool threw_ = false;
};
using NativeFunction = std::function<void(NativeCall&)>;

// When a run's clock started, in the two counts the engine reads: the
// deadline's ticks and the finer count that Date and performance read.
struct ScriptClock {
  uint64_t startTicks = 0;  // GetTickCount64
  int64_t fineStart = 0;    // QueryPerformanceCounter
};
ScriptClock ClockStartingNow();
// Real milliseconds since `start`, by its finer count.
double MsSince(const ScriptClock& start);

struct ScriptLimits {
  double timeoutSeconds = 5;
  size_t memoryLimitBytes = size_t{1024} * 1024 * 1024;
};

class ScriptEngine {
 public:
  explicit ScriptEngine(const ScriptLimits& limits);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Ends the heap: every ScriptValue the runner held must be given back first.
  void DestroyHeap();

  // Starts the deadline's clock at `start`: from the first byte of the page
  // read to the end of unload, one bound of real time, whatever windows the
  // run opens meanwhile.
  void StartClock(const ScriptClock& start);
  // Real milliseconds since the clock started.
  double ElapsedMs() const;
  bool TimedOut() const;
  // Whether the deadline has passed, for loops of the runner's own.
  bool PastDeadline();
  double TimeoutSeconds() const { return limits_.timeoutSeconds; }
  // Whether an allocation was refused for the memory cap, or because the
  // process itself had no more (ProcessMemoryRanOut): script stops either way.
  bool MemoryCapReached() const;
  bool ProcessMemoryRanOut() const;
  size_t HeapBytes() const;
  // The innermost page frame running when the deadline passed (empty file: not known).
  ScriptError StoppedAt() const;

  // Values that need no memory of the heap's.
  ScriptValue Null();
  ScriptValue Boolean(bool value);
  ScriptValue Number(double value);
  ScriptValue Global();
  // Values the heap must make room for: at the memory cap the outcome is
  // what the engine threw, never a value to hand on as if it were made.
  ScriptOutcome String(const std::string& utf8);
  ScriptOutcome NewObject();
  ScriptOutcome NewArray(const std::vector<ScriptValue>& items);
  ScriptOutcome NewError(const std::string& message);
  // A function page script can call; `function` lives as long as it does.
  ScriptOutcome Function(const char* name, int length, NativeFunction function);
  ScriptOutcome ParseJson(const std::string& text);

  // Reads that run no script.
  bool IsFunction(const ScriptValue& value);
  bool IsArray(const ScriptValue& value);
  bool IsError(const ScriptValue& value);
  bool Truthy(const ScriptValue& value);
  double NumberOf(const ScriptValue& value);  // NaN for what is not a number
  // A string's text in UTF-8 (a lone surrogate as U+FFFD); empty for what is not a string.
  std::string StringOf(const ScriptValue& value);
  // The property's value read without running a getter's script: for the
  // runner's own objects and plain data only.
  uint32_t Length(const ScriptValue& array);

  // Reads that may run page script (toString, valueOf, getters).
  std::string Text(const ScriptValue& value);  // String(value), or a stand-in if that throws
  int32_t Int32Of(const ScriptValue& value);
  std::string Json(const ScriptValue& value);

  // Properties and calls, each of which may run page script.
  ScriptOutcome Get(const ScriptValue& object, const std::string& name);
  ScriptOutcome Get(const ScriptValue& object, uint32_t index);
  ScriptOutcome Set(const ScriptValue& object, const std::string& name, const ScriptValue& value);
  ScriptOutcome Set(const ScriptValue& object, uint32_t index, const ScriptValue& value);
  ScriptOutcome Has(const ScriptValue& object, const std::string& name);
  ScriptOutcome Has(const ScriptValue& object, uint32_t index);
  ScriptOutcome Delete(const ScriptValue& object, const std::string& name);
  ScriptOutcome Delete(const ScriptValue& object, uint32_t index);
  ScriptOutcome Call(const ScriptValue& function, const ScriptValue& self,
                     const std::vector<ScriptValue>& arguments);
  ScriptOutcome CallMethod(const ScriptValue& object, const std::string& name,
                           const std::vector<ScriptValue>& arguments);

  // Compiles `source` as a classic script of `file` and runs it; `firstLine`
  // is the line of the page the source starts on.
  ScriptOutcome Evaluate(const std::string& source, const std::string& file, int firstLine);
  // Runs a classic script the build compiled to the engine's bytecode, as
  // Evaluate runs a source: its file and lines are those it was compiled with.
  ScriptOutcome EvaluateCompiled(const unsigned char* bytecode, size_t length);

  // The microtask checkpoint: every Promise job, those the jobs queue
  // included; what a job throws goes to `onError`. Stops at the deadline
  // (TimedOut), where it can with the place of the job it stopped (StoppedAt),
  // and at the memory cap.
  void RunMicrotasks(const std::function<void(ScriptValue)>& onError);
  // Rejected promises no handler has taken since the last call, each as
  // [reason, stack where it was rejected].
  std::vector<ScriptValue> TakeUnhandledRejections();

  // The script file of the function `level` frames up the call stack from
  // the native now running (0: the script function that called it), or
  // empty for a native or no frame.
  std::string FrameFile(int level);

  // The error's own account: message ("Name: text"), and the innermost
  // frame of its stack that is a page's (not a "(...)" file of the runner's).
  ScriptError Describe(const ScriptValue& error);

  // After DestroyHeap: how many ScriptValues still held a value of the heap
  // when it went (0 unless the runner leaked a holder).
  size_t ValuesHeldAtEnd() const { return valuesHeldAtEnd_; }

  struct State;  // the engine's runtime, context and clock

 private:
  ScriptLimits limits_;
  size_t valuesHeldAtEnd_ = 0;
  std::unique_ptr<State> state_;
};

}  // namespace npzhost::page
