// The record of host calls a plug-in makes through the fake browser's table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "npapi/npruntime.h"

namespace npzhost {

enum class HostFunction {
  MemAlloc,
  MemFree,
  GetValue,
  GetStringIdentifier,
  GetIntIdentifier,
  CreateObject,
  RetainObject,
  ReleaseObject,
  GetProperty,
  ReleaseVariantValue,
  Other,  // an entry a plug-in of this kind has no business calling
};

const char* HostFunctionName(HostFunction function);

struct HostCall {
  HostFunction function;
  NPP npp = nullptr;
  NPObject* object = nullptr;
  NPIdentifier identifier = nullptr;
  int32_t variable = 0;
  uint32_t size = 0;
  std::string text;  // identifier string, or the name of an unexpected entry
};

// "GetValue(15)", "GetStringIdentifier(location)", ... for messages and traces.
std::string Describe(const HostCall& call);
std::vector<HostFunction> FunctionsOf(const std::vector<HostCall>& calls);

}  // namespace npzhost
