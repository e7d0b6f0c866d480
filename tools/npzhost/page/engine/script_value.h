// One value of page script held by the runner: a holder that owns one
// reference and gives it back exactly once. The engine's own value type
// stays inside the engine's files; the rest of the runner sees only this.
#pragma once

#include <cstdint>

struct JSContext;

namespace npzhost::page {

enum class ScriptType { Undefined, Null, Boolean, Number, String, Object, Other };

class ScriptValue {
 public:
  ScriptValue() = default;  // undefined
  ~ScriptValue() { Reset(); }
  ScriptValue(const ScriptValue& other);  // one more reference
  ScriptValue& operator=(const ScriptValue& other);
  ScriptValue(ScriptValue&& other) noexcept;
  ScriptValue& operator=(ScriptValue&& other) noexcept;

  // Gives the reference back; the holder is undefined afterwards.
  void Reset();

  ScriptType Type() const;
  bool IsUndefined() const { return Type() == ScriptType::Undefined; }
  bool IsNull() const { return Type() == ScriptType::Null; }
  bool IsObject() const { return Type() == ScriptType::Object; }
  bool IsString() const { return Type() == ScriptType::String; }
  // The object's address inside the engine, the same for the same object
  // while it lives; null for a value that is not an object.
  const void* Identity() const;

 private:
  friend struct EngineValue;  // the engine's files: script_engine.cpp, script_value.cpp
  // Room for the engine's value (8 bytes on 32-bit Windows, 16 on 64-bit).
  struct Raw {
    alignas(8) unsigned char bytes[16];
  };
  JSContext* context_ = nullptr;  // null: undefined, nothing held
  Raw raw_{};
};

}  // namespace npzhost::page
