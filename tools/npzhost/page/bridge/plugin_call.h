// One call page script made into a plug-in object, with what the plug-in
// did for it: the host calls through the browser's table and the registry
// opens of its allow-list walk.
#pragma once

#include <string>

#include "tools/npzhost/operations/operation.h"

namespace npzhost::page {

enum class CallKind { Invoke, InvokeDefault, GetProperty, SetProperty };

struct PluginCall {
  std::string object;  // the element's label, e.g. "zomtri" or "embed #2"
  std::string member;  // empty for InvokeDefault
  CallKind kind = CallKind::Invoke;
  bool answered = false;  // the plug-in's true or false
  std::string value;      // the result as page script got it (or the value set), described
  // The same value plain, for JSON: its type ("string", "int32", "double",
  // "bool", "null", "void", "object") and its JSON text ("\"text\"", "17", "true", "null").
  std::string valueType;
  std::string valueJson;
  // The call as the operation mode sees one: its host calls, registry opens
  // and why, for the same trace lines and JSON fields.
  cli::OperationResult detail;
};

// "zomtri.ciraw()", "zomtri.timestamp", "zomtri.timestamp = ...", "zomtri()".
std::string CallTitle(const PluginCall& call);

}  // namespace npzhost::page
