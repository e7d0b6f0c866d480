/*
 * Converts values between the engine's stack and NPVariants, and writes variants as text.
 * PushVariant and VariantOf are the two directions: strings change between UTF-8 and the engine's
 * own text form on the way, and objects go through EngineObjects, so a script object handed to the
 * plug-in comes back as itself. The text functions only read the variant and take over nothing it
 * holds.
 */
#include "tools/npzhost/page/engine_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "host/fake_browser.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/script_text.h"

namespace npzhost::page {

// Each case has to leave exactly one value on the stack, since Ask tells the engine how many
// arguments to expect from the number of variants.
void PushVariant(duk_context* context, const NPVariant& value, EngineObjects& objects) {
  switch (value.type) {
    case NPVariantType_Null: duk_push_null(context); return;
    case NPVariantType_Bool: duk_push_boolean(context, value.value.boolValue); return;
    case NPVariantType_Int32: duk_push_int(context, value.value.intValue); return;
    case NPVariantType_Double: duk_push_number(context, value.value.doubleValue); return;
    case NPVariantType_String: {
      const NPString& text = value.value.stringValue;
      const std::string engine =
          EngineTextFromUtf8(std::string(text.UTF8Characters, text.UTF8Length));
      duk_push_lstring(context, engine.data(), engine.size());
      return;
    }
    case NPVariantType_Object:
      if (!value.value.objectValue) {
        duk_push_null(context);
      } else if (!objects.PushValue(value.value.objectValue)) {
        objects.pushPluginObject(value.value.objectValue);
      }
      return;
    default: duk_push_undefined(context); return;
  }
}

NPVariant VariantOf(duk_context* context, duk_idx_t index, EngineObjects& objects) {
  // Starts as void, which is what undefined becomes, and also engine types without a case below,
  // such as pointers and plain buffers.
  NPVariant variant{};
  variant.type = NPVariantType_Void;
  switch (duk_get_type(context, index)) {
    case DUK_TYPE_NULL: variant.type = NPVariantType_Null; break;
    case DUK_TYPE_BOOLEAN:
      variant.type = NPVariantType_Bool;
      variant.value.boolValue = duk_get_boolean(context, index) != 0;
      break;
    case DUK_TYPE_NUMBER: {
      const double number = duk_get_number(context, index);
      // 3.0 becomes int32 3, while 3.5 and 2147483648 stay double. NaN fails the first comparison,
      // infinity the range, and negative zero is kept out because an int32 would lose its sign.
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
    case DUK_TYPE_STRING: {
      duk_size_t length = 0;
      const char* bytes = duk_get_lstring(context, index, &length);
      const std::string utf8 = Utf8FromEngineText(std::string(bytes, length));
      // Sized without a terminating NUL, since the length travels with the pointer. The receiver
      // of the variant has to release this memory.
      auto* text = static_cast<char*>(objects.Browser().Allocate(utf8.size()));
      // An empty string skips the copy, so it does not matter which pointer an allocation of no
      // bytes returned.
      if (!utf8.empty()) std::memcpy(text, utf8.data(), utf8.size());
      variant.type = NPVariantType_String;
      variant.value.stringValue = {text, static_cast<uint32_t>(utf8.size())};
      break;
    }
    case DUK_TYPE_OBJECT:
      variant.type = NPVariantType_Object;
      variant.value.objectValue = objects.Create(index);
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
      // 17 significant digits tell any two doubles apart, so 0.1 shows as 0.10000000000000001. The
      // longest results, such as -1.7976931348623157e+308, fit the buffer.
      std::snprintf(text, sizeof text, "%.17g", value.value.doubleValue);
      return text;
    }
    case NPVariantType_String: {
      const NPString& text = value.value.stringValue;
      return "\"" + cli::EscapeText(std::string(text.UTF8Characters, text.UTF8Length)) + "\"";
    }
    case NPVariantType_Object: return "object";
  }
  // Reached only for a type number outside the known ones, which is then shown as it is.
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
      // JSON has no NaN or infinity, so these are written as null.
      return std::isfinite(value.value.doubleValue) ? nlohmann::json(value.value.doubleValue).dump()
                                                    : "null";
    case NPVariantType_String: {
      const NPString& text = value.value.stringValue;
      // Bytes that are not valid UTF-8 become replacement characters; with the default handler
      // dump would throw on them.
      return nlohmann::json(std::string(text.UTF8Characters, text.UTF8Length))
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // Void, null and objects all end here; VariantTypeName is what tells them apart.
    default: return "null";
  }
}

}  // namespace npzhost::page
