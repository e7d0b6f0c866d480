#include "tools/npzhost/operations/call_verdict.h"

#include "tools/npzhost/common/hresult_text.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/operations/output_format.h"

namespace npzhost::cli {

void JudgeCall(const std::optional<HRESULT>& controlResult, bool nameOpenedKey,
               OperationResult* result) {
  for (const RegistryOpen& open : result->opens) {
    if (nameOpenedKey && open.result == ERROR_SUCCESS) {
      result->openedKey = OpenedKeyName(open.hive, open.path).value_or(std::string());
      break;
    }
  }
  if (!IsMethod(result->operation.kind)) return;
  const std::string site = "\"" + EscapeText(result->hostname) + "\"";
  for (const RegistryOpen& open : result->opens) {
    if (open.result == ERROR_SUCCESS) {
      result->why = site + " allowed by " + std::string(HiveName(open.hive)) + "\\" +
                    EscapeControls(open.path);
      return;
    }
  }
  if (result->kind != ResultKind::Refused) return;
  if (controlResult && FAILED(*controlResult)) {
    result->refusal = Refusal::NoCompanionControl;
    result->controlResult = controlResult;
    result->why = "the object has no companion control: CoCreateInstance answered " +
                  HresultSentence(*controlResult);
  } else if (result->opens.empty()) {
    result->refusal = Refusal::BeforeAllowList;
    result->why = "refused before any registry access: the plug-in ran out of memory";
  } else {
    result->refusal = Refusal::NotOnAllowList;
    result->why = "no allow-list entry for " + site + ", its parent domains or \"*\" (" +
                  std::to_string(result->opens.size()) + " registry opens, none found)";
  }
}

}  // namespace npzhost::cli
