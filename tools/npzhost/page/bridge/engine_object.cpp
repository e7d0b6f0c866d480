#include "tools/npzhost/page/bridge/engine_object.h"

#include <string>
#include <vector>

#include "host/fake_browser.h"
#include "host/object_hold.h"
#include "tools/npzhost/page/bridge/engine_values.h"

namespace npzhost::page {

namespace {

struct EngineObject : NPObject {
  EngineObjects* owner = nullptr;  // null once the engine has gone
  ScriptValue value;               // the script object, kept alive while the plug-in holds this
};

EngineObject* AsEngine(NPObject* object) { return static_cast<EngineObject*>(object); }

enum class Step { HasMethod, Invoke, InvokeDefault, HasProperty, GetProperty, SetProperty, Remove };

// The member a class callback names: a string identifier or an index.
struct Member {
  bool isIndex = false;
  std::string name;
  uint32_t index = 0;
};

template <typename Action>
ScriptOutcome OnMember(const Member& member, Action action) {
  return member.isIndex ? action(member.index) : action(member.name);
}

// Asks the engine as a browser's script object answers a plug-in: whatever
// page script does in a getter or a method, its error stops here as false.
// The answer goes to `result` as a variant, or is read as a truth value
// when `result` is null.
bool Ask(NPObject* npobject, Step step, NPIdentifier name, const NPVariant* arguments,
         uint32_t count, NPVariant* result) {
  EngineObject* object = AsEngine(npobject);
  if (!object->owner) return false;
  EngineObjects& owner = *object->owner;
  // Page script may drop the plug-in's last reference while it answers.
  const ObjectHold hold(owner.Browser(), npobject);
  ScriptEngine& engine = owner.Engine();
  Member member;
  if (name) {
    member.isIndex = !owner.Browser().IsStringIdentifier(name);
    if (member.isIndex) member.index = static_cast<uint32_t>(owner.Browser().IntFromIdentifier(name));
    else member.name = owner.Browser().IdentifierName(name);
  }
  const ScriptValue self = object->value;
  std::vector<ScriptValue> values;
  for (uint32_t i = 0; i < count; ++i) {
    ScriptOutcome argument = ScriptValueOf(arguments[i], owner);
    if (!argument.ok) return false;  // no room for it: the call fails, as at the cap
    values.push_back(std::move(argument.value));
  }
  auto get = [&](const auto& key) { return engine.Get(self, key); };
  ScriptOutcome answer;
  switch (step) {
    case Step::HasMethod:
      answer = OnMember(member, get);
      if (answer.ok) answer.value = engine.Boolean(engine.IsFunction(answer.value));
      break;
    case Step::Invoke:
      answer = OnMember(member, get);
      if (answer.ok) answer = engine.Call(answer.value, self, values);
      break;
    case Step::InvokeDefault: answer = engine.Call(self, self, values); break;
    case Step::HasProperty:
      answer = OnMember(member, [&](const auto& key) { return engine.Has(self, key); });
      break;
    case Step::GetProperty: answer = OnMember(member, get); break;
    case Step::SetProperty:
      answer = OnMember(member, [&](const auto& key) { return engine.Set(self, key, values[0]); });
      if (answer.ok) answer.value = engine.Boolean(true);
      break;
    case Step::Remove:
      answer = OnMember(member, [&](const auto& key) { return engine.Delete(self, key); });
      if (answer.ok) answer.value = engine.Boolean(true);
      break;
  }
  if (!answer.ok || !object->owner) return false;
  if (!result) return engine.Truthy(answer.value);
  *result = VariantOf(answer.value, owner);
  return true;
}

NPObject* NP_CALLBACK Allocate(NPP, NPClass*) { return new EngineObject; }

void NP_CALLBACK Deallocate(NPObject* npobject) {
  EngineObject* object = AsEngine(npobject);
  if (object->owner) object->owner->Forget(object->value.Identity());
  // A late call on the freed object finds no engine rather than a stale one.
  object->owner = nullptr;
  delete object;
}

bool NP_CALLBACK HasMethod(NPObject* object, NPIdentifier name) {
  return Ask(object, Step::HasMethod, name, nullptr, 0, nullptr);
}
bool NP_CALLBACK Invoke(NPObject* object, NPIdentifier name, const NPVariant* args,
                        uint32_t count, NPVariant* result) {
  return Ask(object, Step::Invoke, name, args, count, result);
}
bool NP_CALLBACK InvokeDefault(NPObject* object, const NPVariant* args, uint32_t count,
                               NPVariant* result) {
  return Ask(object, Step::InvokeDefault, nullptr, args, count, result);
}
bool NP_CALLBACK HasProperty(NPObject* object, NPIdentifier name) {
  return Ask(object, Step::HasProperty, name, nullptr, 0, nullptr);
}
bool NP_CALLBACK GetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  return Ask(object, Step::GetProperty, name, nullptr, 0, result);
}
bool NP_CALLBACK SetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
  return Ask(object, Step::SetProperty, name, value, 1, nullptr);
}
bool NP_CALLBACK RemoveProperty(NPObject* object, NPIdentifier name) {
  return Ask(object, Step::Remove, name, nullptr, 0, nullptr);
}

NPClass EngineObjectClass = {1,           Allocate,    Deallocate,  nullptr,
                             HasMethod,   Invoke,      InvokeDefault, HasProperty,
                             GetProperty, SetProperty, RemoveProperty, nullptr, nullptr};

}  // namespace

EngineObjects::EngineObjects(FakeBrowser& browser, ScriptEngine& engine)
    : browser_(browser), engine_(engine) {}

EngineObjects::~EngineObjects() { Detach(); }

NPObject* EngineObjects::Create(const ScriptValue& value) {
  auto live = liveObjects_.find(value.Identity());
  if (live != liveObjects_.end()) return browser_.RetainObject(live->second);
  NPObject* created = browser_.CreateObject(nullptr, &EngineObjectClass);
  EngineObject* object = AsEngine(created);
  object->owner = this;
  object->value = value;
  liveObjects_[value.Identity()] = created;
  return created;
}

ScriptValue EngineObjects::ValueOf(NPObject* npobject) const {
  if (npobject->_class != &EngineObjectClass || !AsEngine(npobject)->owner) return ScriptValue();
  return AsEngine(npobject)->value;
}

void EngineObjects::Forget(const void* identity) { liveObjects_.erase(identity); }

void EngineObjects::Detach() {
  // Objects still alive belong to the plug-in; only their link to the engine goes.
  for (auto& live : liveObjects_) {
    AsEngine(live.second)->owner = nullptr;
    AsEngine(live.second)->value.Reset();
  }
  liveObjects_.clear();
}

}  // namespace npzhost::page
