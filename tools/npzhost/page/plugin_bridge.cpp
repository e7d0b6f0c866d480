#include "tools/npzhost/page/plugin_bridge.h"

#include <utility>

#include "tools/npzhost/operations/call_verdict.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/engine_values.h"
#include "tools/npzhost/page/script_text.h"

namespace npzhost::page {

namespace {

// The engine's owner pointer must be the PluginBridge itself, since the cast is unchecked.
PluginBridge& BridgeOf(duk_context* context) {
  return *static_cast<PluginBridge*>(ScriptEngine::Owner(context));
}

// The engine unwinds by long jumps, which must not cross C++ frames that
// own anything: the work runs to its end first, then the error is thrown.
template <bool (PluginBridge::*Work)(duk_context*)>
duk_ret_t Native(duk_context* context) {
  // Work leaves one value on top of the stack in either case: the result when it returns true, the
  // error to throw when it returns false. Its locals are already destroyed by the time duk_throw
  // jumps.
  if ((BridgeOf(context).*Work)(context)) return 1;
  return duk_throw(context);
}

// The get trap of a plug-in's script object, called with [target name
// receiver] and its handler, which holds `handle`, `methods` and maybe
// `dom`, as `this`; an element's own trap calls it for the names the
// element lacks. Not a member of the plug-in's: `dom`'s, else the target's.
duk_ret_t NativeGet(duk_context* context) {
  // A key that is not a string reads as undefined without the plug-in being asked.
  if (!duk_is_string(context, 1)) return 0;
  duk_push_this(context);
  // ReadMember gives 1 with the value on top, -1 with an error on top, or 0 with the stack back at
  // four entries. The fixed index 4 used for `dom` below relies on that last case.
  const int read = BridgeOf(context).ReadMember(context);
  if (read > 0) return 1;
  if (read < 0) return duk_throw(context);
  duk_get_prop_string(context, 3, "dom");
  duk_dup(context, 1);
  // duk_has_prop pops the name it tests, so the name is pushed again for the read. When `dom` is
  // not an object the first copy merely stays below the result, which is taken from the top.
  const duk_idx_t owner = duk_is_object(context, 4) && duk_has_prop(context, 4) ? 4 : 0;
  duk_dup(context, 1);
  duk_get_prop(context, owner);
  return 1;
}

// For work that does not throw through a return value. Whatever it leaves on top becomes the
// result, so work without a result must empty the stack first, or its last argument would be
// returned to script.
template <void (PluginBridge::*Work)(duk_context*)>
duk_ret_t Procedure(duk_context* context) {
  (BridgeOf(context).*Work)(context);
  return duk_get_top(context) > 0 && !duk_is_undefined(context, -1) ? 1 : 0;
}

duk_ret_t NativeRealNow(duk_context* context) {
  duk_push_number(context, ScriptEngine::ElapsedMs(context));
  return 1;
}

// Answers false while no stopping callback is set.
duk_ret_t NativeStopping(duk_context* context) {
  PluginBridge& bridge = BridgeOf(context);
  duk_push_boolean(context, bridge.stopping && bridge.stopping());
  return 1;
}

// What page script's Error says when the plug-in answers false: the
// browsers' own texts, which name neither the object nor the member.
const char kCallRefused[] = "Error calling method on NPObject!";
const char kSetRefused[] = "Error setting property on NPObject!";
// Thrown when script uses a handle whose object was forgotten by ForgetObjectsOf.
const char kObjectGone[] = "Bad NPObject as private data!";

}  // namespace

// Object "plugin", member "size" and value "3" give "plugin.size()" for Invoke, "plugin()" for
// InvokeDefault, "plugin.size" for GetProperty and "plugin.size = 3" for SetProperty.
std::string CallTitle(const PluginCall& call) {
  switch (call.kind) {
    case CallKind::Invoke: return call.object + "." + call.member + "()";
    case CallKind::InvokeDefault: return call.object + "()";
    case CallKind::GetProperty: return call.object + "." + call.member;
    case CallKind::SetProperty: return call.object + "." + call.member + " = " + call.value;
  }
  return call.object;
}

// Installs the hook that turns an NPObject found in a variant into a script object. The hook
// captures this bridge, so it must not be called after the bridge is destroyed.
PluginBridge::PluginBridge(PluginHost& host, ScriptEngine& engine, EngineObjects& objects)
    : host_(host), engine_(engine), objects_(objects) {
  objects_.pushPluginObject = [this](NPObject* object) {
    duk_context* context = engine_.Context();
    // The table needs a reference of its own, because FinishCall releases the result variant right
    // after converting it.
    const int handle = AddObject(host_.Browser().RetainObject(object), "object");
    engine_.PushKept("runtime");
    duk_push_string(context, "wrap");
    duk_push_int(context, handle);
    // The call is protected so that an error in the runtime's wrap function does not jump across
    // the C++ frames above; the object then reads as undefined. Removing the runtime object
    // afterwards leaves exactly one new value on the stack.
    if (duk_pcall_prop(context, -3, 1) != DUK_EXEC_SUCCESS) {
      duk_pop(context);
      duk_push_undefined(context);
    }
    duk_remove(context, -2);
  };
}

// Takes over one reference to the object, which ReleaseObjects gives back. Nothing is
// deduplicated: an object added twice has two handles and needs two references.
int PluginBridge::AddObject(NPObject* object, const std::string& label,
                            std::optional<HRESULT> controlResult) {
  handles_.push_back(Handle{object, label, controlResult});
  return static_cast<int>(handles_.size() - 1);
}

// Entries are emptied, not erased, so a second run releases nothing twice. With `gone` unset,
// HandleOf then gives null for them, and later calls yield undefined instead of an error.
void PluginBridge::ReleaseObjects() {
  for (Handle& handle : handles_) {
    if (handle.object) host_.Browser().ReleaseObject(handle.object);
    handle.object = nullptr;
  }
}

void PluginBridge::PushNatives() {
  duk_context* context = engine_.Context();
  duk_push_object(context);
  const struct {
    const char* name;
    duk_c_function function;
    duk_idx_t arguments;
  } natives[] = {
      {"memberKind", Native<&PluginBridge::MemberKind>, 2},
      {"hasProperty", Native<&PluginBridge::HasProperty>, 2},
      {"get", NativeGet, 3},
      {"invokeDefault", Native<&PluginBridge::InvokeDefault>, 2},
      {"setProperty", Native<&PluginBridge::SetProperty>, 3},
      {"print", Procedure<&PluginBridge::Print>, 2},
      {"note", Procedure<&PluginBridge::Note>, 2},
      {"instantiate", Procedure<&PluginBridge::Instantiate>, 1},
      {"destroy", Procedure<&PluginBridge::Destroy>, 1},
      {"runScript", Procedure<&PluginBridge::RunScript>, 4},
      {"readResource", Procedure<&PluginBridge::ReadResource>, 3},
      {"reportError", Procedure<&PluginBridge::ReportError>, 1},
      {"realNow", NativeRealNow, 0},
      {"stopping", NativeStopping, 0},
  };
  for (const auto& native : natives) {
    duk_push_c_function(context, native.function, native.arguments);
    duk_put_prop_string(context, -2, native.name);
  }
}

PluginBridge::Handle* PluginBridge::HandleAt(duk_context* context, duk_idx_t index) {
  return HandleOf(duk_get_int(context, index));
}

// Null means an index out of range or a released object. A gone handle is still returned, so that
// callers can tell it apart and throw. With three entries, 0 to 2 are in range and -1 or 3 gives
// null.
PluginBridge::Handle* PluginBridge::HandleOf(int handle) {
  if (handle < 0 || handle >= static_cast<int>(handles_.size())) return nullptr;
  Handle& found = handles_[handle];
  return found.object || found.gone ? &found : nullptr;
}

// When this returns true the error is already on the stack, and the caller must report failure at
// once so that it is thrown.
bool PluginBridge::Gone(duk_context* context, const Handle* handle) {
  if (!handle || !handle->gone) return false;
  duk_push_error_object(context, DUK_ERR_ERROR, "%s", kObjectGone);
  return true;
}

// Drops the pointers of one instance's objects without releasing them; ReleaseObjects later skips
// these entries. They stay in the table so that the other handles keep their numbers.
void PluginBridge::ForgetObjectsOf(NPP npp) {
  for (Handle& handle : handles_) {
    if (handle.object && host_.Browser().OwnerOf(handle.object) == npp) {
      handle.object = nullptr;
      handle.gone = true;
    }
  }
}

// The value is not coerced: anything but a string gives the empty name.
NPIdentifier PluginBridge::NameAt(duk_context* context, duk_idx_t index) {
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(context, index, &length);
  return host_.Browser().StringIdentifier(
      Utf8FromEngineText(std::string(bytes ? bytes : "", bytes ? length : 0)));
}

// Reads stack entries 0 to count - 1. The caller owns the variants and must release them after the
// call.
std::vector<NPVariant> PluginBridge::StackArguments(duk_context* context, duk_idx_t count) {
  std::vector<NPVariant> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (duk_idx_t i = 0; i < count; ++i) arguments.push_back(VariantOf(context, i, objects_));
  return arguments;
}

// Like StackArguments, but from a script array; a value that is no array counts as no arguments.
// Each element is popped after conversion, so the stack keeps its height.
std::vector<NPVariant> PluginBridge::ArgumentsAt(duk_context* context, duk_idx_t index) {
  std::vector<NPVariant> arguments;
  if (!duk_is_array(context, index)) return arguments;
  const duk_size_t count = duk_get_length(context, index);
  for (duk_size_t i = 0; i < count; ++i) {
    duk_get_prop_index(context, index, static_cast<duk_uarridx_t>(i));
    arguments.push_back(VariantOf(context, -1, objects_));
    duk_pop(context);
  }
  return arguments;
}

// 1 is a method, 2 a property, 0 neither. Methods are asked for first, so a name the plug-in
// reports as both is a method. The gone test must precede the class table lookup, as the object
// pointer is then null.
int PluginBridge::KindOf(const Handle* handle, NPIdentifier identifier) const {
  if (!handle || handle->gone) return 0;
  NPClass* table = handle->object->_class;
  if (table->hasMethod && table->hasMethod(handle->object, identifier)) return 1;
  if (table->hasProperty && table->hasProperty(handle->object, identifier)) return 2;
  return 0;
}

bool PluginBridge::MemberKind(duk_context* context) {
  duk_push_int(context, KindOf(HandleAt(context, 0), NameAt(context, 1)));
  return true;
}

// Expects the handler at stack index 3. It puts the `methods` cache at 4 and the cached entry at
// 5.
int PluginBridge::ReadMember(duk_context* context) {
  duk_get_prop_string(context, 3, "handle");
  Handle* handle = HandleAt(context, -1);
  duk_pop(context);
  if (Gone(context, handle)) return -1;
  duk_get_prop_string(context, 3, "methods");
  duk_dup(context, 1);
  duk_get_prop(context, 4);
  // A method read before keeps its identifier: no lookup by name again.
  const bool known = duk_is_function(context, 5);
  NPIdentifier identifier = nullptr;
  if (known) {
    duk_get_prop_string(context, 5, DUK_HIDDEN_SYMBOL("identifier"));
    identifier = duk_get_pointer(context, -1);
    duk_pop(context);
  } else {
    identifier = NameAt(context, 1);
  }
  // The plug-in is asked even for a cached method, so one it no longer reports is not returned
  // from the cache.
  const int kind = KindOf(handle, identifier);
  if (kind == 1) {
    if (!known) {
      duk_pop(context);
      PushMethod(context, handle, identifier);
      // The name and a second copy of the function are consumed by the store into `methods`,
      // leaving the first copy on top as the result. The next read of this name returns the same
      // function object.
      duk_dup(context, 1);
      duk_dup(context, -2);
      duk_put_prop(context, 4);
    }
    return 1;
  }
  duk_set_top(context, 4);
  if (kind == 0) return 0;
  return ReadProperty(context, *handle, identifier) ? 1 : -1;
}

// The function remembers the handle as an index, because an address inside handles_ would go stale
// when the vector grows: a handle two entries past the start is stored as 2. The pointer passed in
// must therefore point into handles_.
void PluginBridge::PushMethod(duk_context* context, const Handle* handle,
                              NPIdentifier identifier) {
  duk_push_c_function(context, Native<&PluginBridge::CallMethod>, DUK_VARARGS);
  duk_push_int(context, static_cast<int>(handle - handles_.data()));
  duk_put_prop_string(context, -2, DUK_HIDDEN_SYMBOL("handle"));
  duk_push_pointer(context, identifier);
  duk_put_prop_string(context, -2, DUK_HIDDEN_SYMBOL("identifier"));
}

bool PluginBridge::HasProperty(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  const NPIdentifier identifier = NameAt(context, 1);
  // Asks only about properties, so a name that is both yields true here although MemberKind calls
  // it a method. A gone object answers false and throws nothing.
  NPClass* table = handle && !handle->gone ? handle->object->_class : nullptr;
  duk_push_boolean(context,
                   table && table->hasProperty && table->hasProperty(handle->object, identifier));
  return true;
}

// Runs after the arguments are converted and just before the plug-in is entered, so that what is
// recorded belongs to this call. The walk recorder is created on the first hooked call and then
// reused.
void PluginBridge::BeginCall() {
  host_.Browser().ClearCalls();
  if (!host_.Hooked()) return;
  if (!walk_) walk_ = std::make_unique<cli::WalkRecorder>(host_.Probe());
  walk_->Begin(hostname);
}

// Turns the plug-in's answer into one stack value, following Native's true and false convention.
// It also releases the result variant of an answered call, so callers must not.
bool PluginBridge::FinishCall(duk_context* context, PluginCall call, NPIdentifier name,
                              NPVariant* result, const Handle& handle) {
  // Only a trace, a JSON line or an Error shows the call's names.
  if (callDetail || !call.answered) {
    call.object = handle.label;
    if (name) call.member = host_.Browser().IdentifierName(name);
  }
  // This has to come before the result is released below, since the description reads the variant.
  // Judge comes last because it looks at the recorded calls and the value text.
  if (callDetail) {
    call.detail.calls = host_.Browser().Calls();
    if (walk_) call.detail.opens = walk_->Take();
    if (call.answered && result && call.kind != CallKind::SetProperty) {
      call.value = DescribeScriptValue(*result);
      call.valueType = VariantTypeName(*result);
      call.valueJson = VariantJson(*result);
    }
    Judge(&call, handle);
    if (onCall) onCall(call);
  }
  if (!call.answered) {
    anyRefused = true;
    // A property the plug-in would not give reads as undefined, as in the
    // browsers; a refused call or set throws their Error.
    if (call.kind == CallKind::GetProperty) {
      duk_push_undefined(context);
      return true;
    }
    duk_push_error_object(context, DUK_ERR_ERROR, "%s",
                          call.kind == CallKind::SetProperty ? kSetRefused : kCallRefused);
    return false;
  }
  if (result && call.kind != CallKind::SetProperty) {
    PushVariant(context, *result, objects_);
    host_.Browser().ReleaseVariantValue(result);
  } else {
    duk_push_undefined(context);
  }
  return true;
}

// The handle and identifier come from the function itself, not from `this`, so a method stored in
// a variable and called alone still reaches its object.
bool PluginBridge::CallMethod(duk_context* context) {
  // The count must be taken before the pushes. With two arguments the function lands at index 2,
  // the handle at 3 and the identifier at 4; popping those three leaves just the arguments.
  const duk_idx_t count = duk_get_top(context);
  duk_push_current_function(context);
  duk_get_prop_string(context, -1, DUK_HIDDEN_SYMBOL("handle"));
  duk_get_prop_string(context, -2, DUK_HIDDEN_SYMBOL("identifier"));
  Handle* handle = HandleAt(context, -2);
  const NPIdentifier name = duk_get_pointer(context, -1);
  duk_pop_3(context);
  if (Gone(context, handle)) return false;
  if (!handle) {
    duk_push_undefined(context);
    return true;
  }
  PluginCall call;
  call.kind = CallKind::Invoke;
  std::vector<NPVariant> arguments = StackArguments(context, count);
  NPVariant result{};
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->invoke && table->invoke(handle->object, name, arguments.data(),
                                                 static_cast<uint32_t>(arguments.size()), &result);
  // The arguments are released whether or not the plug-in answered; the result stays alive for
  // FinishCall.
  for (NPVariant& argument : arguments) host_.Browser().ReleaseVariantValue(&argument);
  return FinishCall(context, std::move(call), name, &result, *handle);
}

// Calls the object itself as a function. The arguments come as one script array at index 1, and no
// member name is passed on.
bool PluginBridge::InvokeDefault(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  if (Gone(context, handle)) return false;
  if (!handle) {
    duk_push_undefined(context);
    return true;
  }
  PluginCall call;
  call.kind = CallKind::InvokeDefault;
  std::vector<NPVariant> arguments = ArgumentsAt(context, 1);
  NPVariant result{};
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->invokeDefault &&
                  table->invokeDefault(handle->object, arguments.data(),
                                       static_cast<uint32_t>(arguments.size()), &result);
  for (NPVariant& argument : arguments) host_.Browser().ReleaseVariantValue(&argument);
  return FinishCall(context, std::move(call), nullptr, &result, *handle);
}

bool PluginBridge::ReadProperty(duk_context* context, const Handle& handle, NPIdentifier name) {
  PluginCall call;
  call.kind = CallKind::GetProperty;
  NPVariant result{};
  BeginCall();
  NPClass* table = handle.object->_class;
  call.answered = table->getProperty && table->getProperty(handle.object, name, &result);
  return FinishCall(context, std::move(call), name, &result, handle);
}

bool PluginBridge::SetProperty(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  PluginCall call;
  call.kind = CallKind::SetProperty;
  const NPIdentifier name = NameAt(context, 1);
  if (Gone(context, handle)) return false;
  if (!handle) {
    duk_push_undefined(context);
    return true;
  }
  NPVariant value = VariantOf(context, 2, objects_);
  // The value is described before the call because it is released before FinishCall, which gets no
  // result variant for a set and so leaves these fields alone.
  if (callDetail) {
    call.value = DescribeScriptValue(value);
    call.valueType = VariantTypeName(value);
    call.valueJson = VariantJson(value);
  }
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->setProperty && table->setProperty(handle->object, name, &value);
  host_.Browser().ReleaseVariantValue(&value);
  return FinishCall(context, std::move(call), name, nullptr, *handle);
}

namespace {

// Uses the safe conversion, so a value whose own string conversion throws yields the error's text
// instead of a jump.
std::string TextAt(duk_context* context, duk_idx_t index) {
  duk_size_t length = 0;
  const char* text = duk_safe_to_lstring(context, index, &length);
  return Utf8FromEngineText(std::string(text ? text : "", text ? length : 0));
}

}  // namespace

void PluginBridge::Print(duk_context* context) {
  if (onPrint) onPrint(TextAt(context, 0), TextAt(context, 1));
  duk_set_top(context, 0);
}

void PluginBridge::Note(duk_context* context) {
  if (onNote) onNote(TextAt(context, 0), TextAt(context, 1));
  duk_set_top(context, 0);
}

// Gives the callback the request as JSON and returns its handle, or -1 when no callback is set.
void PluginBridge::Instantiate(duk_context* context) {
  duk_dup(context, 0);
  // Encoding can throw, for instance on a cyclic object, so it happens before any C++ string
  // exists in this frame.
  duk_json_encode(context, -1);
  const std::string json = TextAt(context, -1);
  const int handle = onInstantiate ? onInstantiate(json) : -1;
  duk_set_top(context, 0);
  duk_push_int(context, handle);
}

void PluginBridge::Destroy(duk_context* context) {
  const int handle = duk_get_int(context, 0);
  duk_set_top(context, 0);
  if (onDestroy) onDestroy(handle);
}

void PluginBridge::RunScript(duk_context* context) {
  const bool isInline = duk_to_boolean(context, 0) != 0;
  const std::string text = TextAt(context, 1);
  const int line = duk_to_int(context, 2);
  const std::string charset = duk_is_string(context, 3) ? TextAt(context, 3) : std::string();
  duk_set_top(context, 0);
  duk_push_boolean(context, !onRunScript || onRunScript(isInline, text, line, charset));
}

void PluginBridge::ReadResource(duk_context* context) {
  const std::string kind = TextAt(context, 0), reference = TextAt(context, 1);
  const std::string charset = duk_is_string(context, 2) ? TextAt(context, 2) : std::string();
  duk_set_top(context, 0);
  std::string text, from;
  const bool read = onReadResource && onReadResource(kind, reference, charset, &text, &from);
  duk_push_array(context);
  if (read) duk_push_lstring(context, text.data(), text.size());
  else duk_push_null(context);
  duk_put_prop_index(context, -2, 0);
  const std::string engineFrom = EngineTextFromUtf8(from);
  duk_push_lstring(context, engineFrom.data(), engineFrom.size());
  duk_put_prop_index(context, -2, 1);
}

void PluginBridge::ReportError(duk_context* context) {
  // Leaves the error as the only stack entry while the callback runs, which takes no argument.
  duk_set_top(context, 1);
  if (onUncaughtError) onUncaughtError();
  duk_set_top(context, 0);
}

namespace {

// The operation that page script's call amounts to.
cli::Operation OperationOf(const PluginCall& call) {
  switch (call.kind) {
    case CallKind::InvokeDefault: return {cli::OperationKind::Call, ""};
    case CallKind::GetProperty: return {cli::OperationKind::ReadTimestamp, ""};
    case CallKind::SetProperty: return {cli::OperationKind::WriteTimestamp, call.value};
    case CallKind::Invoke: break;
  }
  cli::Operation operation{cli::OperationKind::Ciraw, ""};
  if (!cli::ParseOperation(call.member, &operation) || !cli::IsMethod(operation.kind)) {
    operation.kind = cli::OperationKind::Ciraw;  // a method the plug-in answered by name
  }
  return operation;
}

}  // namespace

void PluginBridge::Judge(PluginCall* call, const Handle& handle) const {
  cli::OperationResult& detail = call->detail;
  detail.operation = OperationOf(*call);
  detail.hostname = hostname;
  // Refusal is tested first, so a set the plug-in turned down is Refused and not Accepted.
  detail.kind = !call->answered                      ? cli::ResultKind::Refused
                : call->kind == CallKind::SetProperty ? cli::ResultKind::Accepted
                                                      : cli::ResultKind::Other;
  detail.text = call->value;
  // The host name is noted only if the recorded calls asked for it, so detail.calls must be filled
  // in before this runs.
  if (cli::AsksForHostname(detail.calls)) detail.hostnameRead = hostname;
  detail.underWow64 = underWow64_;
  cli::JudgeCall(handle.controlResult, true, &detail);
}

}  // namespace npzhost::page
