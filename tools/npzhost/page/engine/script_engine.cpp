#include "tools/npzhost/page/engine/script_engine.h"

#include <windows.h>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <new>

#include "quickjs.h"
#include "tools/npzhost/page/engine/engine_value.h"
#include "tools/npzhost/page/engine/script_text.h"

namespace npzhost::page {

namespace {

// The engine's own count of what an allocation costs beside its bytes.
constexpr size_t kAllocationOverhead = 8;
// Allocations from this size on look at the deadline: a loop that only
// builds large strings runs few instructions between them.
constexpr size_t kLargeAllocation = 64 * 1024;
// The heap's size at which the engine first looks for cycles to collect;
// it then grows with the heap.
constexpr size_t kFirstCollection = 32 * 1024 * 1024;
// Past the memory cap, room for the out-of-memory error itself and for the
// unload that follows: the page's script is stopped at once all the same.
constexpr size_t kReserveAfterCap = 8 * 1024 * 1024;
// Past the deadline, the most Promise jobs run while waiting for the
// interrupt to stop one inside its function (its checks come a few thousand
// jobs of a plain chain apart); past them the stop is placed at the script
// or callback that ran the checkpoint.
constexpr size_t kJobsAfterDeadline = 100000;
// Room left on the thread's stack below the engine's bound, for the
// natives, the plug-in and the platform calls made from deep inside script.
constexpr size_t kStackReserveForNatives = 1024 * 1024;

JSClassID NativeClass() {
  static JSClassID id = 0;
  if (!id) JS_NewClassID(&id);
  return id;
}

void FinalizeNative(JSRuntime*, JSValue value) {
  delete static_cast<NativeFunction*>(JS_GetOpaque(value, NativeClass()));
}

const JSClassDef kNativeClass = {"NativeFunction", FinalizeNative, nullptr, nullptr, nullptr};

// Where a stack frame's line ("    at f (page.html:5:3)", "    at page.html:2:1")
// points, if it names a file of the page: the runner's own ("(page runtime)",
// "(DOM library)") and natives do not count.
bool PageFrame(const std::string& frame, std::string* file, int* line) {
  size_t at = frame.find("at ");
  if (at == std::string::npos) return false;
  std::string place = frame.substr(at + 3);
  const size_t open = place.find(" (");
  if (!place.empty() && place.back() == ')' && open != std::string::npos) {
    place = place.substr(open + 2, place.size() - open - 3);
  }
  const size_t columnColon = place.rfind(':');
  if (columnColon == std::string::npos || columnColon == 0) return false;
  const size_t lineColon = place.rfind(':', columnColon - 1);
  if (lineColon == std::string::npos || lineColon == 0) return false;
  const std::string name = place.substr(0, lineColon);
  if (name[0] == '(') return false;
  *file = Utf8FromEngineText(name);
  *line = std::atoi(place.c_str() + lineColon + 1);
  return *line > 0;
}

void InnermostPageFrame(const std::string& stack, std::string* file, int* line) {
  size_t at = 0;
  while (at < stack.size()) {
    size_t end = stack.find('\n', at);
    if (end == std::string::npos) end = stack.size();
    if (PageFrame(stack.substr(at, end - at), file, line)) return;
    at = end + 1;
  }
}

}  // namespace

const ScriptValue& NativeCall::Argument(size_t index) const {
  return index < arguments_.size() ? arguments_[index] : undefined_;
}

struct ScriptEngine::State {
  JSRuntime* runtime = nullptr;
  JSContext* context = nullptr;
  uint64_t deadline = 0;
  uint64_t start = 0;
  int64_t fineStart = 0;
  bool running = false;
  bool expired = false;
  bool memoryCapped = false;
  bool systemRefused = false;  // the process's own memory ran out before the cap
  bool runningJobs = false;    // inside the microtask checkpoint
  bool stopDeferred = false;   // the interrupt waited for a job's function
  JSValue step = JS_UNDEFINED;  // a native that does nothing, called to move the interrupt's check
  size_t holders = 0;          // ScriptValues holding a value of this heap
  std::string stoppedFile;
  int stoppedLine = 0;
  struct Rejection {
    ScriptValue promise;
    ScriptValue reason;
  };
  std::vector<Rejection> rejections;

  bool Expired() {
    if (running && !expired && GetTickCount64() >= deadline) expired = true;
    return expired;
  }

  // A value made by the engine (its reference the caller's), or the
  // exception it stands for.
  ScriptOutcome Outcome(JSValue value) {
    if (!JS_IsException(value)) return {true, EngineValue::Take(context, value)};
    ScriptOutcome failed{false, EngineValue::Take(context, JS_GetException(context))};
    NoteStop(EngineValue::Borrow(failed.value));
    return failed;
  }
  // The first error after the deadline says where the script was stopped:
  // thrown, or, in a Promise job, the rejection it became.
  void NoteStop(JSValueConst error) {
    if (!expired || !stoppedFile.empty()) return;
    JSValue stack = JS_GetPropertyStr(context, error, "stack");
    if (JS_IsException(stack)) JS_FreeValue(context, JS_GetException(context));
    else if (JS_IsString(stack)) InnermostPageFrame(StringOf(stack), &stoppedFile, &stoppedLine);
    JS_FreeValue(context, stack);
  }
  ScriptOutcome Status(int result) {
    if (result < 0) return Outcome(JS_EXCEPTION);
    return {true, EngineValue::Take(context, JS_NewBool(context, result))};
  }
  std::string StringOf(JSValueConst value) {
    size_t length = 0;
    const char* text = JS_ToCStringLen(context, &length, value);
    if (!text) {
      JS_FreeValue(context, JS_GetException(context));
      return std::string();
    }
    std::string utf8 = Utf8FromEngineText(std::string(text, length));
    JS_FreeCString(context, text);
    return utf8;
  }
};

namespace {

using State = ScriptEngine::State;

State* StateOf(JSMallocState* malloc) { return static_cast<State*>(malloc->opaque); }

// The engine's allocator: its own accounting, the memory cap, and the deadline.
bool MayAllocate(JSMallocState* malloc, size_t size) {
  State* state = StateOf(malloc);
  const size_t limit = malloc->malloc_limit + (state->memoryCapped ? kReserveAfterCap : 0);
  if (malloc->malloc_size + size > limit) {
    state->memoryCapped = true;
    return false;
  }
  return size < kLargeAllocation || !state->Expired();
}

// The process's own memory refused: the page stops as at the cap (the
// 32-bit runner's address space ends before a cap of a gigabyte or more).
void* Refused(JSMallocState* malloc) {
  StateOf(malloc)->memoryCapped = StateOf(malloc)->systemRefused = true;
  return nullptr;
}

void* Allocate(JSMallocState* malloc, size_t size) {
  if (!MayAllocate(malloc, size)) return nullptr;
  void* block = std::malloc(size);
  if (!block) return Refused(malloc);
  malloc->malloc_count++;
  malloc->malloc_size += _msize(block) + kAllocationOverhead;
  return block;
}

void Free(JSMallocState* malloc, void* block) {
  if (!block) return;
  malloc->malloc_count--;
  malloc->malloc_size -= _msize(block) + kAllocationOverhead;
  std::free(block);
}

void* Reallocate(JSMallocState* malloc, void* block, size_t size) {
  if (!block) return size ? Allocate(malloc, size) : nullptr;
  if (!size) {
    Free(malloc, block);
    return nullptr;
  }
  const size_t old = _msize(block);
  if (size > old && !MayAllocate(malloc, size - old)) return nullptr;
  void* moved = std::realloc(block, size);
  if (!moved) return Refused(malloc);
  malloc->malloc_size += _msize(moved);
  malloc->malloc_size -= old;
  return moved;
}

size_t UsableSize(const void* block) { return _msize(const_cast<void*>(block)); }

const JSMallocFunctions kAllocator = {Allocate, Free, Reallocate, UsableSize};

// Past the deadline or the memory cap, script stops: the engine throws an
// error page script cannot catch.
int Interrupt(JSRuntime*, void* opaque) {
  State* state = static_cast<State*>(opaque);
  if (state->memoryCapped) return 1;
  if (!state->Expired()) return 0;
  // A Promise job is stopped inside its function, where the stop has a
  // line: on the way into it no script frame is on the stack yet.
  if (state->runningJobs) {
    const JSAtom file = JS_GetScriptOrModuleName(state->context, 0);
    if (file == JS_ATOM_NULL) {
      state->stopDeferred = true;
      return 0;
    }
    JS_FreeAtom(state->context, file);
  }
  return 1;
}

void TrackRejection(JSContext* context, JSValueConst promise, JSValueConst reason, JS_BOOL handled,
                    void* opaque) {
  State* state = static_cast<State*>(opaque);
  if (!handled) {
    state->NoteStop(reason);
    state->rejections.push_back(
        {EngineValue::Share(context, promise), EngineValue::Share(context, reason)});
    return;
  }
  const void* identity = JS_VALUE_GET_PTR(promise);
  for (auto at = state->rejections.begin(); at != state->rejections.end(); ++at) {
    if (at->promise.Identity() == identity) {
      state->rejections.erase(at);
      return;
    }
  }
}

JSValue CallNative(JSContext* context, JSValueConst self, int count, JSValueConst* values, int,
                   JSValue* data) {
  auto* function = static_cast<NativeFunction*>(JS_GetOpaque(data[0], NativeClass()));
  if (!function) return JS_ThrowInternalError(context, "npzhost: a native without its function");
  try {
    std::vector<ScriptValue> arguments;
    arguments.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(EngineValue::Share(context, values[i]));
    const ScriptValue held = EngineValue::Share(context, self);
    NativeCall call(held, std::move(arguments));
    (*function)(call);
    JSValue result = JS_DupValue(context, EngineValue::Borrow(call.Result()));
    return call.Threw() ? JS_Throw(context, result) : result;
  } catch (const std::bad_alloc&) {
    return JS_ThrowOutOfMemory(context);
  } catch (...) {
    return JS_ThrowInternalError(context, "npzhost: a native function failed");
  }
}

JSValue DoNothing(JSContext*, JSValueConst, int, JSValueConst*) { return JS_UNDEFINED; }

// The stack left below this frame, less the room the natives keep.
size_t StackBound() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  const ULONG_PTR here = reinterpret_cast<ULONG_PTR>(&low);
  const size_t available = here > low ? here - low : 0;
  const size_t reserve = available / 2 < kStackReserveForNatives ? available / 2
                                                                : kStackReserveForNatives;
  return available - reserve;
}

}  // namespace

ScriptEngine::ScriptEngine(const ScriptLimits& limits)
    : limits_(limits), state_(std::make_unique<State>()) {
  State& state = *state_;
  state.runtime = JS_NewRuntime2(&kAllocator, &state);
  if (!state.runtime) throw std::bad_alloc();
  JS_SetRuntimeOpaque(state.runtime, &state.holders);
  JS_SetMemoryLimit(state.runtime, limits_.memoryLimitBytes);
  // The DOM library and a parsed page make tens of megabytes of objects that
  // live until unload; collecting cycles every few hundred kilobytes of them
  // walks them all again and again.
  JS_SetGCThreshold(state.runtime, kFirstCollection);
  JS_SetMaxStackSize(state.runtime, StackBound());
  JS_SetInterruptHandler(state.runtime, Interrupt, &state);
  JS_SetHostPromiseRejectionTracker(state.runtime, TrackRejection, &state);
  JS_NewClass(state.runtime, NativeClass(), &kNativeClass);
  state.context = JS_NewContext(state.runtime);
  if (!state.context) throw std::bad_alloc();
  state.step = JS_NewCFunction(state.context, DoNothing, "", 0);
  if (JS_IsException(state.step)) throw std::bad_alloc();
}

ScriptEngine::~ScriptEngine() { DestroyHeap(); }

void ScriptEngine::DestroyHeap() {
  State& state = *state_;
  if (!state.runtime) return;
  state.rejections.clear();
  // Only the runner's own holders count: Promise jobs that never ran and
  // finalizers never called keep values too, and go with the runtime.
  valuesHeldAtEnd_ = state.holders;
  JS_FreeValue(state.context, state.step);
  JS_FreeContext(state.context);
  state.context = nullptr;
  JS_FreeRuntime(state.runtime);
  state.runtime = nullptr;
}

ScriptClock ClockStartingNow() {
  ScriptClock clock;
  clock.startTicks = GetTickCount64();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  clock.fineStart = now.QuadPart;
  return clock;
}

void ScriptEngine::StartClock(const ScriptClock& start) {
  State& state = *state_;
  state.start = start.startTicks;
  state.fineStart = start.fineStart;  // finer than the deadline's ticks, for Date
  state.deadline = state.start + static_cast<uint64_t>(limits_.timeoutSeconds * 1000.0);
  state.running = true;
}

double MsSince(const ScriptClock& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.fineStart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

double ScriptEngine::ElapsedMs() const {
  ScriptClock start;
  start.fineStart = state_->fineStart;
  return MsSince(start);
}

bool ScriptEngine::TimedOut() const { return state_->expired; }
bool ScriptEngine::PastDeadline() { return state_->Expired(); }
bool ScriptEngine::MemoryCapReached() const { return state_->memoryCapped; }
bool ScriptEngine::ProcessMemoryRanOut() const { return state_->systemRefused; }
size_t ScriptEngine::HeapBytes() const {
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(state_->runtime, &usage);
  return static_cast<size_t>(usage.malloc_size);
}

ScriptError ScriptEngine::StoppedAt() const {
  ScriptError place;
  place.file = state_->stoppedFile;
  place.line = state_->stoppedLine;
  return place;
}

ScriptValue ScriptEngine::Null() { return EngineValue::Take(state_->context, JS_NULL); }

ScriptValue ScriptEngine::Boolean(bool value) {
  return EngineValue::Take(state_->context, JS_NewBool(state_->context, value));
}

ScriptValue ScriptEngine::Number(double value) {
  // Whole numbers as the engine's integers, as its own arithmetic makes them.
  JSContext* context = state_->context;
  if (value == std::floor(value) && value >= INT32_MIN && value <= INT32_MAX &&
      !(value == 0 && std::signbit(value))) {
    return EngineValue::Take(context, JS_NewInt32(context, static_cast<int32_t>(value)));
  }
  return EngineValue::Take(context, JS_NewFloat64(context, value));
}

ScriptOutcome ScriptEngine::String(const std::string& utf8) {
  const std::string text = EngineTextFromUtf8(utf8);
  return state_->Outcome(JS_NewStringLen(state_->context, text.data(), text.size()));
}

ScriptOutcome ScriptEngine::NewObject() { return state_->Outcome(JS_NewObject(state_->context)); }

ScriptOutcome ScriptEngine::NewArray(const std::vector<ScriptValue>& items) {
  JSContext* context = state_->context;
  ScriptOutcome array = state_->Outcome(JS_NewArray(context));
  for (size_t i = 0; array.ok && i < items.size(); ++i) {
    if (JS_SetPropertyUint32(context, EngineValue::Borrow(array.value), static_cast<uint32_t>(i),
                             JS_DupValue(context, EngineValue::Borrow(items[i]))) < 0) {
      array = state_->Outcome(JS_EXCEPTION);
    }
  }
  return array;
}

ScriptOutcome ScriptEngine::NewError(const std::string& message) {
  JSContext* context = state_->context;
  ScriptOutcome error = state_->Outcome(JS_NewError(context));
  if (!error.ok) return error;
  ScriptOutcome text = String(message);
  if (!text.ok) return text;
  if (JS_DefinePropertyValueStr(context, EngineValue::Borrow(error.value), "message",
                                JS_DupValue(context, EngineValue::Borrow(text.value)),
                                JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0) {
    return state_->Outcome(JS_EXCEPTION);
  }
  return error;
}

ScriptValue ScriptEngine::Global() {
  return EngineValue::Take(state_->context, JS_GetGlobalObject(state_->context));
}

ScriptOutcome ScriptEngine::Function(const char* name, int length, NativeFunction function) {
  JSContext* context = state_->context;
  JSValue holder = JS_NewObjectClass(context, static_cast<int>(NativeClass()));
  if (JS_IsException(holder)) return state_->Outcome(holder);
  JS_SetOpaque(holder, new NativeFunction(std::move(function)));
  ScriptOutcome made = state_->Outcome(JS_NewCFunctionData(context, CallNative, length, 0, 1, &holder));
  JS_FreeValue(context, holder);
  if (!made.ok) return made;
  ScriptOutcome named = String(name);
  if (!named.ok) return named;
  if (JS_DefinePropertyValueStr(context, EngineValue::Borrow(made.value), "name",
                                JS_DupValue(context, EngineValue::Borrow(named.value)),
                                JS_PROP_CONFIGURABLE) < 0) {
    return state_->Outcome(JS_EXCEPTION);
  }
  return made;
}

ScriptOutcome ScriptEngine::ParseJson(const std::string& text) {
  return state_->Outcome(JS_ParseJSON(state_->context, text.c_str(), text.size(), "(JSON)"));
}

bool ScriptEngine::IsFunction(const ScriptValue& value) {
  return JS_IsFunction(state_->context, EngineValue::Borrow(value));
}

bool ScriptEngine::IsArray(const ScriptValue& value) {
  return JS_IsArray(state_->context, EngineValue::Borrow(value)) == 1;
}

bool ScriptEngine::IsError(const ScriptValue& value) {
  return JS_IsError(state_->context, EngineValue::Borrow(value));
}

bool ScriptEngine::Truthy(const ScriptValue& value) {
  return JS_ToBool(state_->context, EngineValue::Borrow(value)) == 1;
}

double ScriptEngine::NumberOf(const ScriptValue& value) {
  const JSValue number = EngineValue::Borrow(value);
  double result = NAN;
  if (JS_IsNumber(number)) JS_ToFloat64(state_->context, &result, number);
  return result;
}

std::string ScriptEngine::StringOf(const ScriptValue& value) {
  const JSValue text = EngineValue::Borrow(value);
  return JS_IsString(text) ? state_->StringOf(text) : std::string();
}

uint32_t ScriptEngine::Length(const ScriptValue& array) {
  ScriptOutcome length = Get(array, "length");
  return length.ok ? static_cast<uint32_t>(Int32Of(length.value)) : 0;
}

std::string ScriptEngine::Text(const ScriptValue& value) {
  ScriptOutcome text = state_->Outcome(JS_ToString(state_->context, EngineValue::Borrow(value)));
  if (text.ok) return StringOf(text.value);
  return "(a value whose conversion to text threw)";
}

int32_t ScriptEngine::Int32Of(const ScriptValue& value) {
  int32_t result = 0;
  if (JS_ToInt32(state_->context, &result, EngineValue::Borrow(value)) < 0) {
    JS_FreeValue(state_->context, JS_GetException(state_->context));
    return 0;
  }
  return result;
}

std::string ScriptEngine::Json(const ScriptValue& value) {
  ScriptOutcome json = state_->Outcome(
      JS_JSONStringify(state_->context, EngineValue::Borrow(value), JS_UNDEFINED, JS_UNDEFINED));
  return json.ok ? StringOf(json.value) : std::string();
}

namespace {

// A property name as the engine's atom, given back as it goes.
class Atom {
 public:
  Atom(JSContext* context, const std::string& name) : context_(context) {
    const std::string text = EngineTextFromUtf8(name);
    atom_ = JS_NewAtomLen(context, text.data(), text.size());
  }
  Atom(JSContext* context, uint32_t index) : context_(context), atom_(JS_NewAtomUInt32(context, index)) {}
  ~Atom() { JS_FreeAtom(context_, atom_); }
  Atom(const Atom&) = delete;
  Atom& operator=(const Atom&) = delete;
  JSAtom Get() const { return atom_; }
  bool Made() const { return atom_ != JS_ATOM_NULL; }

 private:
  JSContext* context_;
  JSAtom atom_;
};

template <typename Key>
ScriptOutcome GetProperty(State& state, const ScriptValue& object, const Key& key) {
  const Atom atom(state.context, key);
  if (!atom.Made()) return state.Outcome(JS_EXCEPTION);
  return state.Outcome(JS_GetProperty(state.context, EngineValue::Borrow(object), atom.Get()));
}

template <typename Key>
ScriptOutcome SetProperty(State& state, const ScriptValue& object, const Key& key,
                          const ScriptValue& value) {
  const Atom atom(state.context, key);
  if (!atom.Made()) return state.Outcome(JS_EXCEPTION);
  return state.Status(JS_SetProperty(state.context, EngineValue::Borrow(object), atom.Get(),
                                     JS_DupValue(state.context, EngineValue::Borrow(value))));
}

template <typename Key>
ScriptOutcome HasProperty(State& state, const ScriptValue& object, const Key& key) {
  const Atom atom(state.context, key);
  if (!atom.Made()) return state.Outcome(JS_EXCEPTION);
  const JSValue target = EngineValue::Borrow(object);
  if (!JS_IsObject(target)) return state.Outcome(JS_ThrowTypeError(state.context, "not an object"));
  return state.Status(JS_HasProperty(state.context, target, atom.Get()));
}

template <typename Key>
ScriptOutcome DeleteProperty(State& state, const ScriptValue& object, const Key& key) {
  const Atom atom(state.context, key);
  if (!atom.Made()) return state.Outcome(JS_EXCEPTION);
  return state.Status(
      JS_DeleteProperty(state.context, EngineValue::Borrow(object), atom.Get(), 0));
}

}  // namespace

ScriptOutcome ScriptEngine::Get(const ScriptValue& object, const std::string& name) {
  return GetProperty(*state_, object, name);
}
ScriptOutcome ScriptEngine::Get(const ScriptValue& object, uint32_t index) {
  return GetProperty(*state_, object, index);
}
ScriptOutcome ScriptEngine::Set(const ScriptValue& object, const std::string& name,
                                const ScriptValue& value) {
  return SetProperty(*state_, object, name, value);
}
ScriptOutcome ScriptEngine::Set(const ScriptValue& object, uint32_t index,
                                const ScriptValue& value) {
  return SetProperty(*state_, object, index, value);
}
ScriptOutcome ScriptEngine::Has(const ScriptValue& object, const std::string& name) {
  return HasProperty(*state_, object, name);
}
ScriptOutcome ScriptEngine::Has(const ScriptValue& object, uint32_t index) {
  return HasProperty(*state_, object, index);
}
ScriptOutcome ScriptEngine::Delete(const ScriptValue& object, const std::string& name) {
  return DeleteProperty(*state_, object, name);
}
ScriptOutcome ScriptEngine::Delete(const ScriptValue& object, uint32_t index) {
  return DeleteProperty(*state_, object, index);
}

ScriptOutcome ScriptEngine::Call(const ScriptValue& function, const ScriptValue& self,
                                 const std::vector<ScriptValue>& arguments) {
  std::vector<JSValue> values;
  values.reserve(arguments.size());
  for (const ScriptValue& argument : arguments) values.push_back(EngineValue::Borrow(argument));
  return state_->Outcome(JS_Call(state_->context, EngineValue::Borrow(function),
                                 EngineValue::Borrow(self), static_cast<int>(values.size()),
                                 values.data()));
}

ScriptOutcome ScriptEngine::CallMethod(const ScriptValue& object, const std::string& name,
                                       const std::vector<ScriptValue>& arguments) {
  ScriptOutcome method = Get(object, name);
  if (!method.ok) return method;
  return Call(method.value, object, arguments);
}

ScriptOutcome ScriptEngine::Evaluate(const std::string& source, const std::string& file,
                                     int firstLine) {
  // Blank lines in front keep the engine's line numbers those of the page.
  std::string program(firstLine > 1 ? firstLine - 1 : 0, '\n');
  program += EngineTextFromUtf8(source);
  const std::string name = EngineTextFromUtf8(file);
  return state_->Outcome(JS_Eval(state_->context, program.c_str(), program.size(), name.c_str(),
                                 JS_EVAL_TYPE_GLOBAL));
}

ScriptOutcome ScriptEngine::EvaluateCompiled(const unsigned char* bytecode, size_t length) {
  JSContext* context = state_->context;
  // Copied into the heap: the engine could use the program's bytes in place
  // only if its atoms were numbered as when they were written, and this
  // runtime has made others first.
  JSValue compiled = JS_ReadObject(context, bytecode, length, JS_READ_OBJ_BYTECODE);
  if (JS_IsException(compiled)) return state_->Outcome(compiled);
  return state_->Outcome(JS_EvalFunction(context, compiled));
}

void ScriptEngine::RunMicrotasks(const std::function<void(ScriptValue)>& onError) {
  State& state = *state_;
  state.runningJobs = true;
  size_t afterDeadline = 0;
  while (JS_IsJobPending(state.runtime)) {
    // Past the deadline the jobs go on until the interrupt stops one inside
    // its function: that stop is the place of the timeout, where it comes.
    if (state.Expired() && (!state.stoppedFile.empty() || ++afterDeadline > kJobsAfterDeadline)) {
      break;
    }
    // The interrupt checks every so many calls, so a chain of jobs that all
    // make the same calls brings every check to the same point of a job:
    // one call of the runner's own moves the next check by one call.
    if (state.stopDeferred) {
      state.stopDeferred = false;
      JS_FreeValue(state.context, JS_Call(state.context, state.step, JS_UNDEFINED, 0, nullptr));
    }
    JSContext* context = nullptr;
    if (JS_ExecutePendingJob(state.runtime, &context) < 0) {
      ScriptValue error = state.Outcome(JS_EXCEPTION).value;
      // What the interrupt throws past the deadline is the stop, not the page's error.
      if (!state.expired) onError(std::move(error));
    }
    if (state.memoryCapped) break;
  }
  state.runningJobs = false;
}

std::vector<ScriptValue> ScriptEngine::TakeUnhandledRejections() {
  std::vector<ScriptValue> reasons;
  for (State::Rejection& rejection : state_->rejections) reasons.push_back(std::move(rejection.reason));
  state_->rejections.clear();
  return reasons;
}

std::string ScriptEngine::FrameFile(int level) {
  // Natives made with data get no frame of their own: level 0 is their caller.
  const JSAtom atom = JS_GetScriptOrModuleName(state_->context, level);
  if (atom == JS_ATOM_NULL) return std::string();
  JSValue name = JS_AtomToString(state_->context, atom);
  JS_FreeAtom(state_->context, atom);
  std::string file = JS_IsString(name) ? state_->StringOf(name) : std::string();
  JS_FreeValue(state_->context, name);
  return file;
}

ScriptError ScriptEngine::Describe(const ScriptValue& error) {
  ScriptError described;
  described.message = Text(error);
  if (!IsError(error)) return described;
  ScriptOutcome stack = Get(error, "stack");
  if (stack.ok && stack.value.IsString()) {
    InnermostPageFrame(StringOf(stack.value), &described.file, &described.line);
  }
  return described;
}

}  // namespace npzhost::page
