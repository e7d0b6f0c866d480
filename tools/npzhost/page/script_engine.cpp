/*
 * Runs page script in one Duktape heap under a wall-clock deadline. The heap's user data is the
 * engine's Clock, so the timeout hook and the static helpers reach the deadline, the owner and the
 * start time from a bare context. The deadline counts only after StartClock; until then Expired
 * answers false. RunProgram compiles a program and leaves its function for CallTop to run. Both
 * hand a failure to TakeError, which prefers the description by the runtime object kept in the
 * heap stash and otherwise takes the error's own text.
 */
#include "tools/npzhost/page/script_engine.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/npzhost/page/script_text.h"

// Duktape calls this from time to time while script runs, with the user data given to
// duk_create_heap. A nonzero answer makes it throw, and since expiry is latched, a script that
// catches the error is stopped again at the next check.
extern "C" int npz_duk_exec_timeout(void* udata) {
  using npzhost::page::ScriptEngine;
  return ScriptEngine::Expired(static_cast<ScriptEngine::Clock*>(udata)) ? 1 : 0;
}

namespace npzhost::page {

namespace {

// Duktape does not allow a fatal handler to return, hence the abort.
void EngineFatal(void*, const char* message) {
  std::fprintf(stderr, "npzhost: script engine failure: %s\n", message ? message : "");
  std::abort();
}

// The description the page runtime gives of an error, if it is there yet.
bool DescribeWithRuntime(duk_context* context, ScriptError* error) {
  duk_push_heap_stash(context);
  const bool present = duk_get_prop_string(context, -1, "runtime") && duk_is_object(context, -1);
  if (!present) {
    duk_pop_2(context);
    return false;
  }
  duk_push_string(context, "describe");
  // With error, stash, runtime and "describe" on the stack, -4 is the error; the copy becomes the
  // argument and the original stays below for the caller.
  duk_dup(context, -4);
  if (duk_pcall_prop(context, -3, 1) != DUK_EXEC_SUCCESS || !duk_is_array(context, -1)) {
    duk_pop_3(context);
    return false;
  }
  duk_get_prop_index(context, -1, 0);
  error->message = Utf8FromEngineText(duk_safe_to_string(context, -1));
  duk_get_prop_index(context, -2, 1);
  error->file = Utf8FromEngineText(duk_safe_to_string(context, -1));
  duk_get_prop_index(context, -3, 2);
  error->line = duk_to_int(context, -1);
  duk_get_prop_index(context, -4, 3);
  error->handled = duk_to_boolean(context, -1) != 0;
  // Takes off the four fields, the array, the runtime and the stash, so the error is on top again,
  // as on the failure paths.
  duk_pop_n(context, 7);
  return true;
}

// Whether the source has syntax of later editions the engine lacks: `let`,
// `=>`, `class`, a template literal. Only for the hint after a syntax error.
bool UsesLaterSyntax(const std::string& source) {
  // Finds the name as a word of its own followed by blank space: "let x" counts, "outlet x" and
  // "a.let x" do not. The end of the source counts as a space. Text in strings and comments is
  // searched too, which is tolerable for a hint.
  auto word = [&source](const char* name) {
    const size_t length = std::strlen(name);
    for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
      const bool before = at == 0 || !(std::isalnum(static_cast<unsigned char>(source[at - 1])) ||
                                       source[at - 1] == '_' || source[at - 1] == '$' ||
                                       source[at - 1] == '.');
      const char next = at + length < source.size() ? source[at + length] : ' ';
      if (before && (next == ' ' || next == '\t' || next == '\n')) return true;
    }
    return false;
  };
  return source.find("=>") != std::string::npos || source.find('`') != std::string::npos ||
         word("let") || word("class");
}

// The innermost frame of an engine traceback ("    at f (page.html:5)")
// that is the page's: not the runtime's, the DOM library's or a native's.
// Used when the runtime cannot describe the error (the deadline passed).
void PageFrameOf(const std::string& stack, std::string* file, int* line) {
  size_t at = 0;
  while (at < stack.size()) {
    size_t end = stack.find('\n', at);
    if (end == std::string::npos) end = stack.size();
    const std::string frame = stack.substr(at, end - at);
    at = end + 1;
    const size_t open = frame.rfind('('), colon = frame.rfind(':'), close = frame.rfind(')');
    if (open == std::string::npos || colon == std::string::npos || close == std::string::npos ||
        !(open < colon && colon < close) || frame.find("internal", close) != std::string::npos) {
      continue;
    }
    const std::string name = frame.substr(open + 1, colon - open - 1);
    if (name.empty() || name[0] == '(') continue;  // "(page runtime)", "(DOM library)"
    *file = Utf8FromEngineText(name);
    *line = std::atoi(frame.c_str() + colon + 1);
    return;
  }
}

}  // namespace

// Latches: once the deadline is found passed, the answer stays true. The flag is set before
// RecordStop, so a check made during that walk would not start a second one.
bool ScriptEngine::Expired(Clock* clock) {
  if (!clock || !clock->running) return false;
  if (!clock->expired && GetTickCount64() >= clock->deadline) {
    clock->expired = true;
    if (clock->context) RecordStop(clock);
  }
  return clock->expired;
}

// The innermost frame of the call stack that belongs to a page file, read
// as the deadline is found passed (the error thrown then carries no place).
void ScriptEngine::RecordStop(Clock* clock) {
  duk_context* context = clock->context;
  // Level -1 is the running function and lower levels are its callers. The walk ends at the first
  // level without an entry or after 64; the stopped place then stays empty.
  for (duk_int_t level = -1; level >= -64; --level) {
    duk_inspect_callstack_entry(context, level);
    if (!duk_is_object(context, -1)) {
      duk_pop(context);
      return;
    }
    duk_get_prop_string(context, -1, "lineNumber");
    const int line = duk_to_int(context, -1);
    duk_get_prop_string(context, -2, "function");
    duk_get_prop_string(context, -1, "fileName");
    const char* file = duk_get_string(context, -1);
    // Copied before the pop, since the pointer belongs to the string on the value stack.
    const std::string name = file ? file : "";
    duk_pop_n(context, 4);
    if (!name.empty() && name[0] != '(' && line > 0) {
      clock->stoppedFile = Utf8FromEngineText(name);
      clock->stoppedLine = line;
      return;
    }
  }
}

ScriptError ScriptEngine::StoppedAt() const {
  ScriptError place;
  place.file = clock_.stoppedFile;
  place.line = clock_.stoppedLine;
  return place;
}

// The heap holds the address of clock_ for its whole life, so the engine must neither move nor go
// away before its heap.
ScriptEngine::ScriptEngine(double timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {
  context_ = duk_create_heap(nullptr, nullptr, nullptr, &clock_, EngineFatal);
  clock_.context = context_;
}

ScriptEngine::~ScriptEngine() { DestroyHeap(); }

// A second call does nothing, so the destructor may follow an explicit call. clock_ is a member,
// so TimedOut and StoppedAt still answer afterwards.
void ScriptEngine::DestroyHeap() {
  clock_.context = nullptr;  // no place is read while the heap goes
  if (context_) duk_destroy_heap(context_);
  context_ = nullptr;
}

void* ScriptEngine::Owner(duk_context* context) {
  duk_memory_functions functions;
  duk_get_memory_functions(context, &functions);
  return static_cast<Clock*>(functions.udata)->owner;
}

// A timeout of 2.5 seconds puts the deadline 2500 ticks after the start. An expiry already latched
// is not cleared by starting again.
void ScriptEngine::StartClock() {
  clock_.start = GetTickCount64();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  clock_.fineStart = now.QuadPart;  // finer than the deadline's ticks, for Date
  clock_.deadline = clock_.start + static_cast<uint64_t>(timeoutSeconds_ * 1000.0);
  clock_.running = true;
}

// A difference of 25,000 counts at 10,000,000 counts a second gives 2.5 ms. Before StartClock the
// start is 0, so the result means nothing yet.
double ScriptEngine::ElapsedMs(duk_context* context) {
  duk_memory_functions functions;
  duk_get_memory_functions(context, &functions);
  const Clock* clock = static_cast<Clock*>(functions.udata);
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - clock->fineStart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

bool ScriptEngine::PastDeadline() { return Expired(&clock_); }

bool ScriptEngine::RunProgram(const std::string& source, const std::string& file, int firstLine,
                              ScriptError* error) {
  // Blank lines in front keep the engine's line numbers those of the page.
  std::string program(firstLine > 1 ? firstLine - 1 : 0, '\n');
  program += source;
  duk_push_string(context_, EngineTextFromUtf8(file).c_str());
  if (duk_pcompile_lstring_filename(context_, 0, program.data(), program.size()) != 0) {
    TakeError(error);
    if (error->file.empty()) error->file = file;
    if (UsesLaterSyntax(source)) {
      error->hint =
          "the page runner's engine runs ECMAScript 5.1 (with parts of ES2015): no let, arrow "
          "functions, classes or template literals";
    }
    return false;
  }
  return CallTop(error);
}

// The protected call replaces the function with its result or its error, so one value is popped
// either way; the result is discarded.
bool ScriptEngine::CallTop(ScriptError* error) {
  if (duk_pcall(context_, 0) != DUK_EXEC_SUCCESS) {
    TakeError(error);
    return false;
  }
  duk_pop(context_);
  return true;
}

void ScriptEngine::TakeError(ScriptError* error) {
  // False when no runtime is kept yet or its describe failed, for instance because the passed
  // deadline stopped it too. The error is still on top in both cases.
  if (!DescribeWithRuntime(context_, error)) {
    error->message = Utf8FromEngineText(duk_safe_to_string(context_, -1));
    if (duk_is_error(context_, -1)) {
      duk_get_prop_string(context_, -1, "fileName");
      error->file = Utf8FromEngineText(duk_safe_to_string(context_, -1));
      duk_get_prop_string(context_, -2, "lineNumber");
      error->line = duk_to_int(context_, -1);
      duk_get_prop_string(context_, -3, "stack");
      PageFrameOf(duk_safe_to_string(context_, -1), &error->file, &error->line);
      duk_pop_3(context_);
    }
  }
  duk_pop(context_);
}

// The swap puts the stash under the value, as duk_put_prop_string needs. DescribeWithRuntime looks
// for the key "runtime" here, so the runtime object must be kept under that name.
void ScriptEngine::Keep(const char* key) {
  duk_push_heap_stash(context_);
  duk_swap_top(context_, -2);
  duk_put_prop_string(context_, -2, key);
  duk_pop(context_);
}

// Pushes undefined for a key never kept; removing the stash leaves one new value on the stack.
void ScriptEngine::PushKept(const char* key) {
  duk_push_heap_stash(context_);
  duk_get_prop_string(context_, -1, key);
  duk_remove(context_, -2);
}

}  // namespace npzhost::page
