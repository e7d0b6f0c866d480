// What a method call's trace says about it, the same for every way a page
// calls the plug-in (operations named on the command line, a page's own
// script): the key the successful open reached, and why the call was
// allowed or refused.
#pragma once

#include <optional>

#include <windows.h>

#include "tools/npzhost/operations/operation.h"

namespace npzhost::cli {

// Needs `opens`, `calls`, `hostname` and `kind` of `result` filled in;
// `controlResult` is what CoCreateInstance answered when the object made its
// companion control (empty if the plug-in did not try). Sets `why`, for a
// refused method `refusal` and `controlResult`, and with `nameOpenedKey`
// `openedKey`, which costs one more open of the key found.
void JudgeCall(const std::optional<HRESULT>& controlResult, bool nameOpenedKey,
               OperationResult* result);

}  // namespace npzhost::cli
