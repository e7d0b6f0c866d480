// Values between the script engine and the plug-in, as a browser converts
// them: strings as UTF-8 (NUL bytes kept), whole numbers in the int32 range
// as int32, other numbers as double, booleans, null, undefined as void, and
// objects as NPObjects.
#pragma once

#include <string>

#include "npapi/npruntime.h"
#include "tools/npzhost/page/engine/script_engine.h"
#include "tools/npzhost/page/bridge/engine_object.h"

namespace npzhost::page {

// The script value of `value`, or what the engine threw where it had no
// room for it; the variant stays the caller's.
ScriptOutcome ScriptValueOf(const NPVariant& value, EngineObjects& objects);
// The variant of a script value, owned by whoever receives it: strings are
// host memory, objects carry one reference.
NPVariant VariantOf(const ScriptValue& value, EngineObjects& objects);

// "\"text\"", "17", "1.5", "true", "null", "undefined", "object", for traces.
std::string DescribeScriptValue(const NPVariant& value);
// The variant's type name ("string", "int32" ...) and its value as JSON text.
std::string VariantTypeName(const NPVariant& value);
std::string VariantJson(const NPVariant& value);

}  // namespace npzhost::page
