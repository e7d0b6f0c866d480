// The engine's side of ScriptValue: the one place that turns the holder
// into QuickJS's value and back. Included by the engine's files only.
#pragma once

#include <cstddef>
#include <cstring>

#include "quickjs.h"
#include "tools/npzhost/page/engine/script_value.h"

namespace npzhost::page {

struct EngineValue {
  static_assert(sizeof(JSValue) <= sizeof(ScriptValue::Raw), "a JSValue fits the holder");

  // The value held, borrowed: the holder keeps its reference.
  static JSValue Borrow(const ScriptValue& held) {
    if (!held.context_) return JS_UNDEFINED;
    JSValue value;
    std::memcpy(&value, held.raw_.bytes, sizeof value);
    return value;
  }
  // A holder that takes over the caller's reference to `value`.
  static ScriptValue Take(JSContext* context, JSValue value) {
    ScriptValue held;
    if (JS_IsUndefined(value)) return held;
    held.context_ = context;
    std::memcpy(held.raw_.bytes, &value, sizeof value);
    ++HoldersOf(context);
    return held;
  }
  // How many holders of the runner's hold a value of the context's engine:
  // the count the engine's runtime keeps as its opaque.
  static size_t& HoldersOf(JSContext* context) {
    return *static_cast<size_t*>(JS_GetRuntimeOpaque(JS_GetRuntime(context)));
  }
  // A holder with a reference of its own.
  static ScriptValue Share(JSContext* context, JSValueConst value) {
    return Take(context, JS_DupValue(context, value));
  }
};

}  // namespace npzhost::page
