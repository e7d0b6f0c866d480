/*
 * Holds a plug-in's result between a sentinel state and whatever was written over it, and builds
 * or describes variants for the host's calls. A ScriptValue starts as the sentinel, is filled
 * through Out(), and returns to the sentinel on Release, which hands strings and objects back to
 * the current browser.
 */
#include "host/script_value.h"

#include <cstring>

#include "host/fake_browser.h"

namespace npzhost {

ScriptValue::ScriptValue() {
  // Fills every byte, padding included, so that Untouched can compare whole variants with memcmp.
  std::memset(&value_, 0xBD, sizeof(value_));
  value_.type = static_cast<NPVariantType>(kSentinelType);
}

ScriptValue::~ScriptValue() { Release(); }

// Rebuilds the constructor's pattern and compares all of it, so a write to the value alone shows
// even when the type was left as it was.
bool ScriptValue::Untouched() const {
  NPVariant sentinel;
  std::memset(&sentinel, 0xBD, sizeof(sentinel));
  sentinel.type = static_cast<NPVariantType>(kSentinelType);
  return std::memcmp(&sentinel, &value_, sizeof(value_)) == 0;
}

std::string ScriptValue::Bytes() const {
  if (!IsString()) return std::string();
  // Built from pointer and count, so NUL bytes inside the string are kept.
  return std::string(value_.value.stringValue.UTF8Characters, value_.value.stringValue.UTF8Length);
}

void ScriptValue::Release() {
  // Only these two types refer to something that must be given back; the sentinel type matches
  // neither, so a second Release, such as the destructor's, gives back nothing.
  if (value_.type == NPVariantType_String || value_.type == NPVariantType_Object) {
    if (FakeBrowser* browser = FakeBrowser::Current()) browser->ReleaseVariantValue(&value_);
  }
  std::memset(&value_, 0xBD, sizeof(value_));
  value_.type = static_cast<NPVariantType>(kSentinelType);
}

std::string DescribeVariant(const NPVariant& value) {
  // Switches on the plain integer because kSentinelType is not one of the enumeration's values.
  switch (static_cast<int32_t>(value.type)) {
    case NPVariantType_Void: return "void";
    case NPVariantType_Null: return "null";
    case NPVariantType_Bool: return value.value.boolValue ? "bool true" : "bool false";
    case NPVariantType_Int32: return "int32 " + std::to_string(value.value.intValue);
    case NPVariantType_Double: return "double " + std::to_string(value.value.doubleValue);
    case NPVariantType_String: {
      const NPString& text = value.value.stringValue;
      return "string \"" + std::string(text.UTF8Characters, text.UTF8Length) + "\" (" +
             std::to_string(text.UTF8Length) + " bytes)";
    }
    case NPVariantType_Object: return "object";
    case kSentinelType: return "untouched";
  }
  return "type " + std::to_string(value.type);
}

NPVariant StringVariant(const std::string& text) {
  NPVariant v{};
  v.type = NPVariantType_String;
  // The length leaves out the terminating NUL: "abc" gives 3.
  v.value.stringValue = {text.data(), static_cast<uint32_t>(text.size())};
  return v;
}
NPVariant Int32Variant(int32_t value) {
  NPVariant v{};
  v.type = NPVariantType_Int32;
  v.value.intValue = value;
  return v;
}
NPVariant BoolVariant(bool value) {
  NPVariant v{};
  v.type = NPVariantType_Bool;
  v.value.boolValue = value;
  return v;
}
NPVariant DoubleVariant(double value) {
  NPVariant v{};
  v.type = NPVariantType_Double;
  v.value.doubleValue = value;
  return v;
}
NPVariant NullVariant() {
  NPVariant v{};
  v.type = NPVariantType_Null;
  return v;
}
NPVariant VoidVariant() {
  NPVariant v{};
  v.type = NPVariantType_Void;
  return v;
}
// Stores the pointer without retaining the object, so the caller's reference must last as long as
// the variant is used.
NPVariant ObjectVariant(NPObject* object) {
  NPVariant v{};
  v.type = NPVariantType_Object;
  v.value.objectValue = object;
  return v;
}

}  // namespace npzhost
