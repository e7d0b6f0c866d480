/*
 * Renders recorded host calls as text, or reduces them to the bare sequence of functions called.
 */
#include "host/host_calls.h"

namespace npzhost {

const char* HostFunctionName(HostFunction function) {
  switch (function) {
    case HostFunction::MemAlloc: return "NPN_MemAlloc";
    case HostFunction::MemFree: return "NPN_MemFree";
    case HostFunction::GetValue: return "NPN_GetValue";
    case HostFunction::GetStringIdentifier: return "NPN_GetStringIdentifier";
    case HostFunction::GetIntIdentifier: return "NPN_GetIntIdentifier";
    case HostFunction::CreateObject: return "NPN_CreateObject";
    case HostFunction::RetainObject: return "NPN_RetainObject";
    case HostFunction::ReleaseObject: return "NPN_ReleaseObject";
    case HostFunction::GetProperty: return "NPN_GetProperty";
    case HostFunction::ReleaseVariantValue: return "NPN_ReleaseVariantValue";
    case HostFunction::Other: return "unexpected host entry";
  }
  // Reached only by a value outside the enumeration, since each enumerator has its case above.
  return "?";
}

// Adds the one recorded detail that matters for the function: a GetValue with variable 15 becomes
// "NPN_GetValue(15)". The other functions give the name alone, so two releases of different
// objects read the same.
std::string Describe(const HostCall& call) {
  std::string text = HostFunctionName(call.function);
  switch (call.function) {
    case HostFunction::GetValue: return text + "(" + std::to_string(call.variable) + ")";
    case HostFunction::MemAlloc: return text + "(" + std::to_string(call.size) + ")";
    case HostFunction::GetStringIdentifier:
    case HostFunction::GetProperty:
    case HostFunction::Other: return text + "(" + call.text + ")";
    default: return text;
  }
}

// Keeps order and repeats, so entry i of the result belongs to call i.
std::vector<HostFunction> FunctionsOf(const std::vector<HostCall>& calls) {
  std::vector<HostFunction> functions;
  for (const HostCall& call : calls) functions.push_back(call.function);
  return functions;
}

}  // namespace npzhost
