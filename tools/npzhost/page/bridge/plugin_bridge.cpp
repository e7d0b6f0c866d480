#include "tools/npzhost/page/bridge/plugin_bridge.h"

#include <utility>

#include "tools/npzhost/operations/call_verdict.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/bridge/engine_values.h"

namespace npzhost::page {

namespace {

// What page script's Error says when the plug-in answers false: the
// browsers' own texts, which name neither the object nor the member.
const char kCallRefused[] = "Error calling method on NPObject!";
const char kSetRefused[] = "Error setting property on NPObject!";
const char kObjectGone[] = "Bad NPObject as private data!";

}  // namespace

std::string CallTitle(const PluginCall& call) {
  switch (call.kind) {
    case CallKind::Invoke: return call.object + "." + call.member + "()";
    case CallKind::InvokeDefault: return call.object + "()";
    case CallKind::GetProperty: return call.object + "." + call.member;
    case CallKind::SetProperty: return call.object + "." + call.member + " = " + call.value;
  }
  return call.object;
}

PluginBridge::PluginBridge(PluginHost& host, ScriptEngine& engine, EngineObjects& objects)
    : host_(host), engine_(engine), objects_(objects) {
  objects_.wrapPluginObject = [this](NPObject* object) {
    const int handle = AddObject(host_.Browser().RetainObject(object), "object");
    ScriptOutcome wrapped = engine_.CallMethod(runtime, "wrap", {engine_.Number(handle)});
    return wrapped.ok ? std::move(wrapped.value) : ScriptValue();
  };
}

int PluginBridge::AddObject(NPObject* object, const std::string& label,
                            std::optional<HRESULT> controlResult) {
  handles_.push_back(Handle{object, label, controlResult});
  return static_cast<int>(handles_.size() - 1);
}

void PluginBridge::ReleaseObjects() {
  for (Handle& handle : handles_) {
    if (handle.object) host_.Browser().ReleaseObject(handle.object);
    handle.object = nullptr;
  }
}

void PluginBridge::ReleaseScriptValues() {
  runtime.Reset();
  absent_.Reset();
}

ScriptValue PluginBridge::MakeNatives() {
  ScriptValue natives = engine_.NewObject().value;
  absent_ = engine_.NewObject().value;
  engine_.Set(natives, "absent", absent_);
  auto text = [this](const NativeCall& call, size_t index) {
    return engine_.Text(call.Argument(index));
  };
  const struct {
    const char* name;
    int length;
    NativeFunction function;
  } natives_[] = {
      {"memberKind", 2, [this](NativeCall& call) { MemberKind(call); }},
      {"hasProperty", 2, [this](NativeCall& call) { HasProperty(call); }},
      {"gone", 1,
       [this](NativeCall& call) {
         const Handle* handle = HandleAt(call.Argument(0));
         call.Return(engine_.Boolean(handle && handle->gone));
       }},
      {"get", 3, [this](NativeCall& call) { ReadMember(call); }},
      {"invokeDefault", 2, [this](NativeCall& call) { InvokeDefault(call); }},
      {"setProperty", 3, [this](NativeCall& call) { SetProperty(call); }},
      {"print", 2,
       [this, text](NativeCall& call) {
         if (onPrint) onPrint(text(call, 0), text(call, 1));
       }},
      {"note", 2,
       [this, text](NativeCall& call) {
         if (onNote) onNote(text(call, 0), text(call, 1));
       }},
      {"assertFailed", 3,
       [this, text](NativeCall& call) {
         if (onAssertFailed) {
           onAssertFailed(text(call, 0), text(call, 1), engine_.Int32Of(call.Argument(2)));
         }
       }},
      {"instantiate", 1,
       [this](NativeCall& call) {
         const std::string json = engine_.Json(call.Argument(0));
         call.Return(engine_.Number(onInstantiate ? onInstantiate(json) : -1));
       }},
      {"destroy", 1,
       [this](NativeCall& call) {
         if (onDestroy) onDestroy(engine_.Int32Of(call.Argument(0)));
       }},
      // (isInline, text or src, line, charset): false when the src could not be read.
      {"runScript", 4,
       [this, text](NativeCall& call) {
         if (!onRunScript) return;
         call.Return(engine_.Boolean(onRunScript(engine_.Truthy(call.Argument(0)), text(call, 1),
                                                 engine_.Int32Of(call.Argument(2)),
                                                 engine_.StringOf(call.Argument(3)))));
       }},
      // (kind, reference, charset) -> [text or null, where it came from or what was tried]
      {"readResource", 3,
       [this, text](NativeCall& call) {
         std::string body, from;
         const bool read = onReadResource && onReadResource(text(call, 0), text(call, 1),
                                                            engine_.StringOf(call.Argument(2)), &body, &from);
         ScriptOutcome text = read ? engine_.String(body) : ScriptOutcome{true, engine_.Null()};
         ScriptOutcome where = engine_.String(from);
         if (!text.ok || !where.ok) return call.Throw((text.ok ? where : text).value);
         call.Answer(engine_.NewArray({text.value, where.value}));
       }},
      {"reportError", 1,
       [this](NativeCall& call) {
         if (onUncaughtError) onUncaughtError(call.Argument(0));
       }},
      {"realNow", 0, [this](NativeCall& call) { call.Return(engine_.Number(engine_.ElapsedMs())); }},
      {"stopping", 0,
       [this](NativeCall& call) { call.Return(engine_.Boolean(stopping && stopping())); }},
      {"sourceLine", 2,
       [this, text](NativeCall& call) {
         if (!onSourceLine) return;
         call.Answer(engine_.String(onSourceLine(text(call, 0), engine_.Int32Of(call.Argument(1)))));
       }},
      // The file of the script function `level` frames up from the caller (0).
      {"frameFile", 1,
       [this](NativeCall& call) {
         call.Answer(engine_.String(engine_.FrameFile(engine_.Int32Of(call.Argument(0)))));
       }},
  };
  for (const auto& native : natives_) {
    engine_.Set(natives, native.name, engine_.Function(native.name, native.length, native.function).value);
  }
  return natives;
}

PluginBridge::Handle* PluginBridge::HandleAt(const ScriptValue& value) {
  return HandleOf(engine_.Int32Of(value));
}

PluginBridge::Handle* PluginBridge::HandleOf(int handle) {
  if (handle < 0 || handle >= static_cast<int>(handles_.size())) return nullptr;
  Handle& found = handles_[handle];
  return found.object || found.gone ? &found : nullptr;
}

bool PluginBridge::Gone(NativeCall& call, const Handle* handle) {
  if (!handle || !handle->gone) return false;
  call.Throw(engine_.NewError(kObjectGone).value);
  return true;
}

void PluginBridge::ForgetObjectsOf(NPP npp) {
  for (Handle& handle : handles_) {
    if (handle.object && host_.Browser().OwnerOf(handle.object) == npp) {
      handle.object = nullptr;
      handle.gone = true;
    }
  }
}

NPIdentifier PluginBridge::NameOf(const ScriptValue& value) {
  return host_.Browser().StringIdentifier(engine_.StringOf(value));
}

std::vector<NPVariant> PluginBridge::CallArguments(const NativeCall& call) {
  std::vector<NPVariant> arguments;
  arguments.reserve(call.Count());
  for (size_t i = 0; i < call.Count(); ++i) {
    arguments.push_back(VariantOf(call.Argument(i), objects_));
  }
  return arguments;
}

std::vector<NPVariant> PluginBridge::ArgumentsOf(const ScriptValue& array) {
  std::vector<NPVariant> arguments;
  if (!engine_.IsArray(array)) return arguments;
  const uint32_t count = engine_.Length(array);
  for (uint32_t i = 0; i < count; ++i) {
    ScriptOutcome item = engine_.Get(array, i);
    arguments.push_back(VariantOf(item.value, objects_));
  }
  return arguments;
}

int PluginBridge::KindOf(const Handle* handle, NPIdentifier identifier) const {
  if (!handle || handle->gone) return 0;
  NPClass* table = handle->object->_class;
  if (table->hasMethod && table->hasMethod(handle->object, identifier)) return 1;
  if (table->hasProperty && table->hasProperty(handle->object, identifier)) return 2;
  return 0;
}

void PluginBridge::MemberKind(NativeCall& call) {
  call.Return(engine_.Number(KindOf(HandleAt(call.Argument(0)), NameOf(call.Argument(1)))));
}

void PluginBridge::ReadMember(NativeCall& call) {
  const ScriptValue& name = call.Argument(1);
  const ScriptValue& methods = call.Argument(2);
  call.Return(absent_);
  if (!name.IsString()) return;
  Handle* handle = HandleAt(call.Argument(0));
  if (Gone(call, handle)) return;
  // A method read before keeps its function, and with it its identifier.
  ScriptOutcome known = engine_.Get(methods, engine_.StringOf(name));
  const NPIdentifier identifier = NameOf(name);
  const int kind = KindOf(handle, identifier);
  // The process ended while it was asked what the member is: the read
  // fails as the call it was for would have.
  if (handle && handle->gone) {
    return call.Throw(engine_.NewError(kCallRefused).value);
  }
  if (kind == 1) {
    if (!known.ok || !engine_.IsFunction(known.value)) {
      known = MethodFunction(static_cast<int>(handle - handles_.data()), identifier);
      if (!known.ok) return call.Throw(std::move(known.value));
      engine_.Set(methods, engine_.StringOf(name), known.value);
    }
    call.Return(std::move(known.value));
    return;
  }
  if (kind == 2) ReadProperty(call, *handle, identifier);
}

ScriptOutcome PluginBridge::MethodFunction(int handle, NPIdentifier identifier) {
  return engine_.Function(host_.Browser().IdentifierName(identifier).c_str(), 0,
                          [this, handle, identifier](NativeCall& call) {
                            CallMethod(call, handle, identifier);
                          });
}

void PluginBridge::HasProperty(NativeCall& call) {
  Handle* handle = HandleAt(call.Argument(0));
  const NPIdentifier identifier = NameOf(call.Argument(1));
  NPClass* table = handle && !handle->gone ? handle->object->_class : nullptr;
  call.Return(engine_.Boolean(table && table->hasProperty &&
                              table->hasProperty(handle->object, identifier)));
}

void PluginBridge::BeginCall() {
  host_.Browser().ClearCalls();
  if (!host_.Hooked()) return;
  if (!walk_) walk_ = std::make_unique<cli::WalkRecorder>(host_.Probe());
  walk_->Begin(hostname);
}

void PluginBridge::FinishCall(NativeCall& script, PluginCall call, NPIdentifier name,
                              NPVariant* result, const Handle& handle) {
  // Only a trace, a JSON line or an Error shows the call's names.
  if (callDetail || !call.answered) {
    call.object = handle.label;
    if (name) call.member = host_.Browser().IdentifierName(name);
  }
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
    // Why a call was refused other than by the allow list is known without
    // its detail, and is said whether or not it is shown.
    if (!callDetail && handle.controlResult && FAILED(*handle.controlResult)) Judge(&call, handle);
    if (onRefused) onRefused(call);
    // A property the plug-in would not give reads as undefined, as in the
    // browsers; a refused call or set throws their Error.
    if (call.kind == CallKind::GetProperty) {
      script.Return(ScriptValue());
      return;
    }
    script.Throw(engine_.NewError(call.kind == CallKind::SetProperty ? kSetRefused : kCallRefused).value);
    return;
  }
  if (result && call.kind != CallKind::SetProperty) {
    // An answer the heap has no room for fails the call: the page never
    // sees the engine's error in the plug-in's place.
    script.Answer(ScriptValueOf(*result, objects_));
    host_.Browser().ReleaseVariantValue(result);
  } else {
    script.Return(ScriptValue());
  }
}

void PluginBridge::CallMethod(NativeCall& script, int handleIndex, NPIdentifier name) {
  Handle* handle = HandleOf(handleIndex);
  if (Gone(script, handle) || !handle) return;
  PluginCall call;
  call.kind = CallKind::Invoke;
  std::vector<NPVariant> arguments = CallArguments(script);
  NPVariant result{};
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->invoke && table->invoke(handle->object, name, arguments.data(),
                                                 static_cast<uint32_t>(arguments.size()), &result);
  for (NPVariant& argument : arguments) host_.Browser().ReleaseVariantValue(&argument);
  FinishCall(script, std::move(call), name, &result, *handle);
}

void PluginBridge::InvokeDefault(NativeCall& script) {
  Handle* handle = HandleAt(script.Argument(0));
  if (Gone(script, handle) || !handle) return;
  PluginCall call;
  call.kind = CallKind::InvokeDefault;
  std::vector<NPVariant> arguments = ArgumentsOf(script.Argument(1));
  NPVariant result{};
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->invokeDefault &&
                  table->invokeDefault(handle->object, arguments.data(),
                                       static_cast<uint32_t>(arguments.size()), &result);
  for (NPVariant& argument : arguments) host_.Browser().ReleaseVariantValue(&argument);
  FinishCall(script, std::move(call), nullptr, &result, *handle);
}

void PluginBridge::ReadProperty(NativeCall& script, const Handle& handle, NPIdentifier name) {
  PluginCall call;
  call.kind = CallKind::GetProperty;
  NPVariant result{};
  BeginCall();
  NPClass* table = handle.object->_class;
  call.answered = table->getProperty && table->getProperty(handle.object, name, &result);
  FinishCall(script, std::move(call), name, &result, handle);
}

void PluginBridge::SetProperty(NativeCall& script) {
  Handle* handle = HandleAt(script.Argument(0));
  PluginCall call;
  call.kind = CallKind::SetProperty;
  const NPIdentifier name = NameOf(script.Argument(1));
  if (Gone(script, handle) || !handle) return;
  NPVariant value = VariantOf(script.Argument(2), objects_);
  if (callDetail) {
    call.value = DescribeScriptValue(value);
    call.valueType = VariantTypeName(value);
    call.valueJson = VariantJson(value);
  }
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->setProperty && table->setProperty(handle->object, name, &value);
  host_.Browser().ReleaseVariantValue(&value);
  FinishCall(script, std::move(call), name, nullptr, *handle);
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
  detail.kind = !call->answered                      ? cli::ResultKind::Refused
                : call->kind == CallKind::SetProperty ? cli::ResultKind::Accepted
                                                      : cli::ResultKind::Other;
  detail.text = call->value;
  if (cli::AsksForHostname(detail.calls)) detail.hostnameRead = hostname;
  detail.underWow64 = underWow64_;
  cli::JudgeCall(handle.controlResult, true, &detail);
}

}  // namespace npzhost::page
