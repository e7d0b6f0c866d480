#include "tools/npzhost/page/engine/script_value.h"

#include "tools/npzhost/page/engine/engine_value.h"

namespace npzhost::page {

ScriptValue::ScriptValue(const ScriptValue& other) {
  if (other.context_) *this = EngineValue::Share(other.context_, EngineValue::Borrow(other));
}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
  if (this != &other) *this = ScriptValue(other);
  return *this;
}

ScriptValue::ScriptValue(ScriptValue&& other) noexcept : context_(other.context_), raw_(other.raw_) {
  other.context_ = nullptr;
}

ScriptValue& ScriptValue::operator=(ScriptValue&& other) noexcept {
  if (this != &other) {
    Reset();
    context_ = other.context_;
    raw_ = other.raw_;
    other.context_ = nullptr;
  }
  return *this;
}

void ScriptValue::Reset() {
  if (!context_) return;
  JSContext* context = context_;
  context_ = nullptr;
  --EngineValue::HoldersOf(context);
  JSValue value;
  std::memcpy(&value, raw_.bytes, sizeof value);
  JS_FreeValue(context, value);
}

ScriptType ScriptValue::Type() const {
  const JSValue value = EngineValue::Borrow(*this);
  if (JS_IsUndefined(value)) return ScriptType::Undefined;
  if (JS_IsNull(value)) return ScriptType::Null;
  if (JS_IsBool(value)) return ScriptType::Boolean;
  if (JS_IsNumber(value)) return ScriptType::Number;
  if (JS_IsString(value)) return ScriptType::String;
  if (JS_IsObject(value)) return ScriptType::Object;
  return ScriptType::Other;
}

const void* ScriptValue::Identity() const {
  const JSValue value = EngineValue::Borrow(*this);
  return JS_IsObject(value) ? JS_VALUE_GET_PTR(value) : nullptr;
}

}  // namespace npzhost::page
