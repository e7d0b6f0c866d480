#include "tools/npzhost/page/bridge/engine_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "host/fake_browser.h"
#include "tools/npzhost/operations/output_format.h"

namespace npzhost::page {

ScriptOutcome ScriptValueOf(const NPVariant& value, EngineObjects& objects) {
  ScriptEngine& engine = objects.Engine();
  switch (value.type) {
    case NPVariantType_Null: return {true, engine.Null()};
    case NPVariantType_Bool: return {true, engine.Boolean(value.value.boolValue)};
    case NPVariantType_Int32: return {true, engine.Number(value.value.intValue)};
    case NPVariantType_Double: return {true, engine.Number(value.value.doubleValue)};
    case NPVariantType_String: {
      const NPString& text = value.value.stringValue;
      return engine.String(std::string(text.UTF8Characters, text.UTF8Length));
    }
    case NPVariantType_Object:
      if (!value.value.objectValue) return {true, engine.Null()};
      if (ScriptValue own = objects.ValueOf(value.value.objectValue); !own.IsUndefined()) {
        return {true, std::move(own)};
      }
      return {true, objects.wrapPluginObject(value.value.objectValue)};
    default: return {true, ScriptValue()};
  }
}

NPVariant VariantOf(const ScriptValue& value, EngineObjects& objects) {
  ScriptEngine& engine = objects.Engine();
  NPVariant variant{};
  variant.type = NPVariantType_Void;
  switch (value.Type()) {
    case ScriptType::Null: variant.type = NPVariantType_Null; break;
    case ScriptType::Boolean:
      variant.type = NPVariantType_Bool;
      variant.value.boolValue = engine.Truthy(value);
      break;
    case ScriptType::Number: {
      const double number = engine.NumberOf(value);
      const bool whole = number == std::floor(number) && number >= INT32_MIN &&
                         number <= INT32_MAX && !(number == 0 && std::signbit(number));
      if (whole) {
        variant.type = NPVariantType_Int32;
        variant.value.intValue = static_cast<int32_t>(number);
      } else {
        variant.type = NPVariantType_Double;
        variant.value.doubleValue = number;
      }
      break;
    }
    case ScriptType::String: {
      const std::string utf8 = engine.StringOf(value);
      auto* text = static_cast<char*>(objects.Browser().Allocate(utf8.size()));
      if (!utf8.empty()) std::memcpy(text, utf8.data(), utf8.size());
      variant.type = NPVariantType_String;
      variant.value.stringValue = {text, static_cast<uint32_t>(utf8.size())};
      break;
    }
    case ScriptType::Object:
      variant.type = NPVariantType_Object;
      variant.value.objectValue = objects.Create(value);
      break;
    default: break;
  }
  return variant;
}

std::string DescribeScriptValue(const NPVariant& value) {
  switch (value.type) {
    case NPVariantType_Void: return "undefined";
    case NPVariantType_Null: return "null";
    case NPVariantType_Bool: return value.value.boolValue ? "true" : "false";
    case NPVariantType_Int32: return std::to_string(value.value.intValue);
    case NPVariantType_Double: {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", value.value.doubleValue);
      return text;
    }
    case NPVariantType_String: {
      const NPString& text = value.value.stringValue;
      return "\"" + cli::EscapeText(std::string(text.UTF8Characters, text.UTF8Length)) + "\"";
    }
    case NPVariantType_Object: return "object";
  }
  return "type " + std::to_string(value.type);
}

}  // namespace npzhost::page

namespace npzhost::page {

std::string VariantTypeName(const NPVariant& value) {
  switch (value.type) {
    case NPVariantType_Void: return "void";
    case NPVariantType_Null: return "null";
    case NPVariantType_Bool: return "bool";
    case NPVariantType_Int32: return "int32";
    case NPVariantType_Double: return "double";
    case NPVariantType_String: return "string";
    case NPVariantType_Object: return "object";
  }
  return "type " + std::to_string(value.type);
}

std::string VariantJson(const NPVariant& value) {
  switch (value.type) {
    case NPVariantType_Bool: return value.value.boolValue ? "true" : "false";
    case NPVariantType_Int32: return std::to_string(value.value.intValue);
    case NPVariantType_Double:
      return std::isfinite(value.value.doubleValue) ? nlohmann::json(value.value.doubleValue).dump()
                                                    : "null";
    case NPVariantType_String: {
      const NPString& text = value.value.stringValue;
      return nlohmann::json(std::string(text.UTF8Characters, text.UTF8Length))
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    default: return "null";
  }
}

}  // namespace npzhost::page
