/*
 * Takes one plug-in through the life a browser gives it: load, start, instance, window, scriptable
 * object, operations, and teardown in reverse. Start and Embed note how far they came in started_,
 * instanceLive_ and object_, and the destructor undoes just those steps, so a failed Open leaves
 * nothing for the caller to undo. Run uses walk_ and object_ without checking them and therefore
 * needs a successful Open first. Each Run clears the records, performs one operation and collects
 * what it caused.
 */
#include "tools/npzhost/operations/page_session.h"

#include "host/script_value.h"
#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/hresult_text.h"
#include "tools/npzhost/operations/call_verdict.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/discovery/pe_header_check.h"

namespace npzhost::cli {

namespace {

// Called only after the plug-in answered true. A null is not void here: it becomes Other, with a
// description.
void TakeValue(const ScriptValue& value, OperationResult* result) {
  if (value.IsString()) {
    result->kind = ResultKind::String;
    result->text = value.Bytes();
  } else if (value.Get().type == NPVariantType_Void) {
    result->kind = ResultKind::Void;
  } else {
    result->kind = ResultKind::Other;
    result->text = DescribeVariant(value.Get());
  }
}

}  // namespace

// When this body is done, members end in reverse order of declaration, so walk_ takes its hooks
// off the probe while host_ still exists.
PageSession::~PageSession() {
  // The browser drops its script references before it ends the instance.
  if (object_) host_.Browser().ReleaseObject(object_);
  // The flag is set only once NPP_New has succeeded, so a refused instance is not destroyed.
  if (instanceLive_) host_.Destroy(&instance_);
  if (started_) host_.Stop();
}

int PageSession::Open(const std::wstring& pluginPath, const std::string& hostname,
                      std::string* error) {
  const int status = Start(pluginPath, error);
  return status == kExitOk ? Embed(hostname, error) : status;
}

int PageSession::Start(const std::wstring& pluginPath, std::string* error) {
  // Checked before loading, so an unsuitable file is reported with the reason found in its
  // headers.
  const PeCheck check = CheckPeFile(pluginPath);
  if (check.verdict != PeVerdict::Loadable) {
    *error = check.reason;
    return kExitNotAPlugin;
  }
  // A file that does not load counts as no plug-in, while one that loads but fails to start counts
  // as a refusal. started_ stays false in both cases, so Stop is not called.
  if (!host_.Load(pluginPath, error)) return kExitNotAPlugin;
  if (!host_.Start(error)) return kExitPluginRefused;
  started_ = true;
  // The probe keeps no paths; the walk's record keeps each once (walk_record.h).
  walk_ = std::make_unique<WalkRecorder>(host_.Probe());
  return kExitOk;
}

int PageSession::Embed(const std::string& hostname, std::string* error) {
  // Set before the instance exists, because a plug-in may ask for the host name as early as
  // NPP_New.
  host_.Browser().Page().SetHostname(hostname);
  NPError result = host_.NewInstance(&instance_, false);
  if (result != NPERR_NO_ERROR) {
    *error = "NPP_New refused: " + NPErrorName(result);
    return kExitPluginRefused;
  }
  // Set before the window is handed over, so that a refusal there still leads to Destroy.
  instanceLive_ = true;
  result = host_.SetWindow(&instance_);
  if (result != NPERR_NO_ERROR) {
    *error = "NPP_SetWindow refused: " + NPErrorName(result);
    return kExitPluginRefused;
  }
  // Clears what creating the instance and its window logged, so the creations read below come from
  // the request for the object.
  host_.Probe().ClearLogs();
  object_ = host_.ScriptableObject(&instance_, &result);
  // Stored before the outcome is checked, so ControlResult can tell the cause even when no object
  // came back. Only the first creation is kept.
  if (!host_.Probe().CoCreations().empty()) {
    controlResult_ = host_.Probe().CoCreations().front().result;
  }
  // A success code with a null object is a failure too, since Perform dereferences object_.
  if (result != NPERR_NO_ERROR || !object_) {
    *error = "NPP_GetValue(NPPVpluginScriptableNPObject) gave no object: " + NPErrorName(result);
    return kExitPluginRefused;
  }
  return kExitOk;
}

OperationResult PageSession::Run(const Operation& operation) {
  OperationResult result;
  result.operation = operation;
  result.hostname = host_.Browser().Page().Hostname();
  // Both records are emptied right before the operation and read right after it, so nothing from
  // an earlier operation is counted to this one.
  walk_->Begin(result.hostname);
  host_.Browser().ClearCalls();
  Perform(operation, &result);
  result.opens = walk_->Take();
  result.calls = host_.Browser().Calls();
  result.hostnameRead = HostnameRead(result.calls);
  result.underWow64 = underWow64_;
  // Comes last because it is handed the result with opens, calls and the name read already filled
  // in.
  JudgeCall(controlResult_, nameOpenedKeys_, &result);
  return result;
}

// Asks the object's class table as page script's engine does: membership
// first, then the call itself.
void PageSession::Perform(const Operation& operation, OperationResult* result) {
  NPClass* table = object_->_class;
  const NPIdentifier name = host_.Browser().StringIdentifier(ScriptName(operation.kind));
  ScriptValue value;
  // Refused is the starting answer, and only a call that returns true replaces it. A missing table
  // entry, a failed membership test and a false answer thus all end the same way.
  result->kind = ResultKind::Refused;
  switch (operation.kind) {
    case OperationKind::Ciraw:
    case OperationKind::Ciraw2:
    case OperationKind::GetHardVersion:
      if (table->hasMethod && table->invoke && table->hasMethod(object_, name) &&
          table->invoke(object_, name, nullptr, 0, value.Out())) {
        TakeValue(value, result);
      }
      return;
    case OperationKind::ReadTimestamp:
      if (table->hasProperty && table->getProperty && table->hasProperty(object_, name) &&
          table->getProperty(object_, name, value.Out())) {
        TakeValue(value, result);
      }
      return;
    case OperationKind::WriteTimestamp: {
      const NPVariant text = StringVariant(operation.argument);
      if (table->hasProperty && table->setProperty && table->hasProperty(object_, name) &&
          table->setProperty(object_, name, &text)) {
        // setProperty gives back no value, so its true is the whole answer.
        result->kind = ResultKind::Accepted;
      }
      return;
    }
    case OperationKind::Call:
      // The object itself is called, so there is no member to ask about first.
      if (table->invokeDefault && table->invokeDefault(object_, nullptr, 0, value.Out())) {
        TakeValue(value, result);
      }
      return;
  }
}

// The page hands over its host name only when asked and when it answers
// with a string; otherwise the plug-in has none.
std::optional<std::string> PageSession::HostnameRead(const std::vector<HostCall>& calls) {
  const PageSwitches& page = host_.Browser().Page().Switches();
  // Inferred from the recorded calls and the page's switches, so the switches must still be as
  // they were during the operation.
  if (!AsksForHostname(calls) || page.hostnameReadFails || page.hostname != HostnameAnswer::String) {
    return std::nullopt;
  }
  return host_.Browser().Page().Hostname();
}

}  // namespace npzhost::cli
