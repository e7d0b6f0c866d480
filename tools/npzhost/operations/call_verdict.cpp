/*
 * Explains one operation's answer from the registry opens recorded while it ran. A successful open
 * decides first. Without one, a refused method is put down to a failed companion control, then to
 * a walk that never began, then to a walk that found nothing.
 */
#include "tools/npzhost/operations/call_verdict.h"


#include "tools/npzhost/common/hresult_text.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/operations/output_format.h"

namespace npzhost::cli {

void JudgeCall(const std::optional<HRESULT>& controlResult, bool nameOpenedKey,
               OperationResult* result) {
  const std::optional<size_t> foundAt = result->opens.FirstFound();
  const std::optional<RegistryOpen> found =
      foundAt ? std::optional(result->opens[*foundAt]) : std::nullopt;
  // Comes before the IsMethod test, so the key is also named for operations that get no reason.
  if (nameOpenedKey && found) {
    result->openedKey = OpenedKeyName(found->hive, found->path).value_or(std::string());
  }
  if (!IsMethod(result->operation.kind)) return;
  const std::string site = "\"" + EscapeText(result->hostname) + "\"";
  if (found) {
    result->why = site + " allowed by " + std::string(HiveName(found->hive)) + "\\" +
                  EscapeControls(found->path);
    return;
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
    // Uncounted adds the opens the record did not keep: 10 kept and 5 more read as 15 registry
    // opens.
    result->refusal = Refusal::NotOnAllowList;
    result->why = "no allow-list entry for " + site + ", its parent domains or \"*\" (" +
                  std::to_string(result->opens.size() + result->opens.Uncounted()) +
                  " registry opens, none found)";
  }
}

}  // namespace npzhost::cli
