#include "tools/npzhost/page/plugin_bridge.h"

#include "tools/npzhost/operations/call_verdict.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/engine_values.h"
#include "tools/npzhost/page/script_text.h"

namespace npzhost::page {

namespace {

PluginBridge& BridgeOf(duk_context* context) {
  return *static_cast<PluginBridge*>(ScriptEngine::Owner(context));
}

// The engine unwinds by long jumps, which must not cross C++ frames that
// own anything: the work runs to its end first, then the error is thrown.
template <bool (PluginBridge::*Work)(duk_context*)>
duk_ret_t Native(duk_context* context) {
  if ((BridgeOf(context).*Work)(context)) return 1;
  return duk_throw(context);
}

duk_ret_t NativePrint(duk_context* context) {
  BridgeOf(context).Print(context);
  return 0;
}

// What page script's Error says when the plug-in answers false.
std::string RefusalMessage(const PluginCall& call) {
  switch (call.kind) {
    case CallKind::Invoke:
      return "Error calling method " + call.member + " on the plug-in object";
    case CallKind::InvokeDefault: return "Error calling the plug-in object as a function";
    case CallKind::GetProperty:
      return "Error getting property " + call.member + " of the plug-in object";
    case CallKind::SetProperty:
      return "Error setting property " + call.member + " of the plug-in object";
  }
  return "Error calling the plug-in object";
}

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
  objects_.pushPluginObject = [this](NPObject* object) {
    duk_context* context = engine_.Context();
    const int handle = AddObject(host_.Browser().RetainObject(object), "object");
    engine_.PushKept("runtime");
    duk_push_string(context, "wrap");
    duk_push_int(context, handle);
    if (duk_pcall_prop(context, -3, 1) != DUK_EXEC_SUCCESS) {
      duk_pop(context);
      duk_push_undefined(context);
    }
    duk_remove(context, -2);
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
      {"invoke", Native<&PluginBridge::Invoke>, 3},
      {"invokeDefault", Native<&PluginBridge::InvokeDefault>, 2},
      {"getProperty", Native<&PluginBridge::GetProperty>, 2},
      {"setProperty", Native<&PluginBridge::SetProperty>, 3},
      {"print", NativePrint, 2},
  };
  for (const auto& native : natives) {
    duk_push_c_function(context, native.function, native.arguments);
    duk_put_prop_string(context, -2, native.name);
  }
}

PluginBridge::Handle* PluginBridge::HandleAt(duk_context* context, duk_idx_t index) {
  const int handle = duk_get_int(context, index);
  if (handle < 0 || handle >= static_cast<int>(handles_.size()) || !handles_[handle].object) {
    return nullptr;
  }
  return &handles_[handle];
}

NPIdentifier PluginBridge::NameAt(duk_context* context, duk_idx_t index, std::string* name) {
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(context, index, &length);
  *name = Utf8FromEngineText(std::string(bytes ? bytes : "", bytes ? length : 0));
  return host_.Browser().StringIdentifier(*name);
}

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

bool PluginBridge::MemberKind(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  std::string name;
  const NPIdentifier identifier = NameAt(context, 1, &name);
  int kind = 0;
  if (handle) {
    NPClass* table = handle->object->_class;
    if (table->hasMethod && table->hasMethod(handle->object, identifier)) kind = 1;
    else if (table->hasProperty && table->hasProperty(handle->object, identifier)) kind = 2;
  }
  duk_push_int(context, kind);
  return true;
}

bool PluginBridge::HasProperty(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  std::string name;
  const NPIdentifier identifier = NameAt(context, 1, &name);
  NPClass* table = handle ? handle->object->_class : nullptr;
  duk_push_boolean(context,
                   table && table->hasProperty && table->hasProperty(handle->object, identifier));
  return true;
}

void PluginBridge::BeginCall() {
  host_.Browser().ClearCalls();
  if (host_.Hooked()) host_.Probe().ClearLogs();
}

bool PluginBridge::FinishCall(duk_context* context, PluginCall call, NPVariant* result,
                              const Handle& handle) {
  if (callDetail) {
    call.calls = host_.Browser().Calls();
    if (host_.Hooked()) call.opens = host_.Probe().Opens();
    if (call.answered && result && call.kind != CallKind::SetProperty) {
      call.value = DescribeScriptValue(*result);
    }
    Judge(&call, handle);
    if (onCall) onCall(call);
  }
  if (!call.answered) {
    duk_push_error_object(context, DUK_ERR_ERROR, "%s",
                          EngineTextFromUtf8(RefusalMessage(call)).c_str());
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

bool PluginBridge::Invoke(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  PluginCall call;
  call.kind = CallKind::Invoke;
  const NPIdentifier name = NameAt(context, 1, &call.member);
  if (!handle) {
    duk_push_undefined(context);
    return true;
  }
  call.object = handle->label;
  std::vector<NPVariant> arguments = ArgumentsAt(context, 2);
  NPVariant result{};
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->invoke && table->invoke(handle->object, name, arguments.data(),
                                                 static_cast<uint32_t>(arguments.size()), &result);
  for (NPVariant& argument : arguments) host_.Browser().ReleaseVariantValue(&argument);
  return FinishCall(context, call, &result, *handle);
}

bool PluginBridge::InvokeDefault(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  if (!handle) {
    duk_push_undefined(context);
    return true;
  }
  PluginCall call;
  call.kind = CallKind::InvokeDefault;
  call.object = handle->label;
  std::vector<NPVariant> arguments = ArgumentsAt(context, 1);
  NPVariant result{};
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->invokeDefault &&
                  table->invokeDefault(handle->object, arguments.data(),
                                       static_cast<uint32_t>(arguments.size()), &result);
  for (NPVariant& argument : arguments) host_.Browser().ReleaseVariantValue(&argument);
  return FinishCall(context, call, &result, *handle);
}

bool PluginBridge::GetProperty(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  PluginCall call;
  call.kind = CallKind::GetProperty;
  const NPIdentifier name = NameAt(context, 1, &call.member);
  if (!handle) {
    duk_push_undefined(context);
    return true;
  }
  call.object = handle->label;
  NPVariant result{};
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->getProperty && table->getProperty(handle->object, name, &result);
  return FinishCall(context, call, &result, *handle);
}

bool PluginBridge::SetProperty(duk_context* context) {
  Handle* handle = HandleAt(context, 0);
  PluginCall call;
  call.kind = CallKind::SetProperty;
  const NPIdentifier name = NameAt(context, 1, &call.member);
  if (!handle) {
    duk_push_undefined(context);
    return true;
  }
  call.object = handle->label;
  NPVariant value = VariantOf(context, 2, objects_);
  if (callDetail) call.value = DescribeScriptValue(value);
  BeginCall();
  NPClass* table = handle->object->_class;
  call.answered = table->setProperty && table->setProperty(handle->object, name, &value);
  host_.Browser().ReleaseVariantValue(&value);
  return FinishCall(context, call, nullptr, *handle);
}

void PluginBridge::Print(duk_context* context) {
  duk_size_t length = 0;
  const char* kind = duk_get_string(context, 0);
  const char* text = duk_get_lstring(context, 1, &length);
  if (onPrint) {
    onPrint(kind ? kind : "", Utf8FromEngineText(std::string(text ? text : "", text ? length : 0)));
  }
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
  if (cli::AsksForHostname(call->calls)) detail.hostnameRead = hostname;
  detail.underWow64 = underWow64_;
  detail.opens = call->opens;
  detail.calls = call->calls;
  cli::JudgeCall(handle.controlResult, true, &detail);
  call->why = detail.why;
}

}  // namespace npzhost::page
