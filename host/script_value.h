// A result variant as page script receives it: preset to a sentinel so that a
// value the plug-in should not have written shows, and released through the
// browser (which owns returned strings) when it goes.
#pragma once

#include <string>

#include "npapi/npruntime.h"

namespace npzhost {

constexpr int32_t kSentinelType = 0x5EB7;

class ScriptValue {
 public:
  ScriptValue();
  ~ScriptValue();
  ScriptValue(const ScriptValue&) = delete;
  ScriptValue& operator=(const ScriptValue&) = delete;

  NPVariant* Out() { return &value_; }
  const NPVariant& Get() const { return value_; }
  bool Untouched() const;
  bool IsString() const { return value_.type == NPVariantType_String; }
  // The counted bytes of a string result.
  std::string Bytes() const;
  void Release();

 private:
  NPVariant value_;
};

// "string \"abc\" (3 bytes)", "void", "int32 5", "untouched" ...
std::string DescribeVariant(const NPVariant& value);

// Variants of every type, for arguments and property values. String bytes
// are borrowed from `text`, which must outlive the variant.
NPVariant StringVariant(const std::string& text);
NPVariant Int32Variant(int32_t value);
NPVariant BoolVariant(bool value);
NPVariant DoubleVariant(double value);
NPVariant NullVariant();
NPVariant VoidVariant();
NPVariant ObjectVariant(NPObject* object);

}  // namespace npzhost
