/*
 * Lets a plug-in use script objects through the NPObject interface. The callbacks for methods and
 * properties go through Ask, which puts the object and its arguments on the engine's stack and
 * runs Perform in a protected call, so that a script error becomes a false answer. A table in the
 * heap stash keeps each wrapped value alive under a number, and liveObjects_ leads from the value
 * back to its one wrapper. Deallocation removes both entries. Detach only cuts the wrappers' link
 * to their owner, after which they answer false without touching the engine.
 */
#include "tools/npzhost/page/engine_object.h"

#include <string>
#include <vector>

#include "host/fake_browser.h"
#include "tools/npzhost/page/engine_values.h"
#include "tools/npzhost/page/script_text.h"

namespace npzhost::page {

namespace {

struct EngineObject : NPObject {
  EngineObjects* owner = nullptr;  // null once the engine has gone
  uint32_t key = 0;
  void* value = nullptr;  // the script object, kept alive in the stash under `key`
};

// The cast is unchecked, so the object must be of EngineObjectClass. The callbacks are reached
// through that class; PushValue compares the class before it casts.
EngineObject* AsEngine(NPObject* object) { return static_cast<EngineObject*>(object); }

enum class Step { HasMethod, Invoke, InvokeDefault, HasProperty, GetProperty, SetProperty, Remove };

// What one class callback asks of the engine. The stack holds the object,
// then the arguments or the value to set.
struct Request {
  Step step;
  const char* name;  // engine text; null for an index
  duk_uarridx_t index;
  // How many values lie above the object: the call's arguments, 1 for the value to set, otherwise
  // 0.
  duk_idx_t arguments;
};

void GetMember(duk_context* context, duk_idx_t object, const Request& request) {
  if (request.name) duk_get_prop_string(context, object, request.name);
  else duk_get_prop_index(context, object, request.index);
}

// Runs inside the engine's protected call: whatever page script does in a
// getter or a method, the error stops here. The call shares the caller's
// stack: the object sits below the arguments at its top.
duk_ret_t Perform(duk_context* context, void* data) {
  const Request& request = *static_cast<const Request*>(data);
  // With the object at index 3 and two arguments the top is 6, and 6 - 2 - 1 gives 3. The index
  // counts from the bottom, so it stays right while the steps push more values.
  const duk_idx_t object = duk_get_top(context) - request.arguments - 1;
  switch (request.step) {
    case Step::HasMethod:
      GetMember(context, object, request);
      duk_push_boolean(context, duk_is_function(context, -1));
      return 1;
    case Step::Invoke:
      GetMember(context, object, request);
      // duk_call_method wants the function first, then `this`, then the arguments. Moving the
      // function below the object gives that order, with the object as `this`.
      duk_insert(context, object);
      duk_call_method(context, request.arguments);
      return 1;
    case Step::InvokeDefault:
      duk_dup(context, 0);
      duk_insert(context, object);
      duk_call_method(context, request.arguments);
      return 1;
    case Step::HasProperty:
      duk_push_boolean(context, request.name
                                    ? duk_has_prop_string(context, object, request.name)
                                    : duk_has_prop_index(context, object, request.index));
      return 1;
    case Step::GetProperty:
      GetMember(context, object, request);
      return 1;
    case Step::SetProperty:
      if (request.name) duk_put_prop_string(context, object, request.name);
      else duk_put_prop_index(context, object, request.index);
      // The protected call must leave one value. This one tells Ask that the step ended without an
      // error; for a removal it is also the answer when there was no such property.
      duk_push_true(context);
      return 1;
    case Step::Remove:
      if (request.name) duk_del_prop_string(context, object, request.name);
      else duk_del_prop_index(context, object, request.index);
      duk_push_true(context);
      return 1;
  }
  return 0;
}

// Asks the engine; on success the answer (on the stack) goes to `result`
// as a variant, or is read as a truth value when `result` is null.
bool Ask(NPObject* npobject, Step step, NPIdentifier name, const NPVariant* arguments,
         uint32_t count, NPVariant* result) {
  EngineObject* object = AsEngine(npobject);
  if (!object->owner) return false;
  EngineObjects& owner = *object->owner;
  duk_context* context = owner.Context();
  std::string engineName;
  Request request{step, nullptr, 0, static_cast<duk_idx_t>(count)};
  if (name) {
    if (owner.Browser().IsStringIdentifier(name)) {
      engineName = EngineTextFromUtf8(owner.Browser().IdentifierName(name));
      // The pointer leads into engineName, which therefore has to live until the protected call is
      // over.
      request.name = engineName.c_str();
    } else {
      request.index = static_cast<duk_uarridx_t>(owner.Browser().IntFromIdentifier(name));
    }
  }
  // Cannot fail here, as the owner was checked above. The object must go on before the arguments,
  // because Perform finds it by counting down from the top.
  owner.PushValue(object);
  for (uint32_t i = 0; i < count; ++i) PushVariant(context, arguments[i], owner);
  // The call takes the object and the arguments off the stack and leaves one value in their place,
  // the answer or the error. One pop on either path thus restores the stack. After an error
  // `result` is left unwritten.
  if (duk_safe_call(context, Perform, &request, count + 1, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(context);
    return false;
  }
  bool answer = true;
  // Converted before the pop, while the value is still on the stack to be read.
  if (result) *result = VariantOf(context, -1, owner);
  else answer = duk_to_boolean(context, -1) != 0;
  duk_pop(context);
  return answer;
}

// The owner stays null until Create fills it in.
NPObject* NP_CALLBACK Allocate(NPP, NPClass*) { return new EngineObject; }

// With an owner, the value leaves the map and the stash before the memory goes. After Detach there
// is no owner, and the engine is not called.
void NP_CALLBACK Deallocate(NPObject* npobject) {
  EngineObject* object = AsEngine(npobject);
  if (object->owner) object->owner->Forget(object->value, object->key);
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

// The address of this class is also the mark by which PushValue knows our objects. The null slots
// are invalidate, enumerate and construct.
NPClass EngineObjectClass = {1,           Allocate,    Deallocate,  nullptr,
                             HasMethod,   Invoke,      InvokeDefault, HasProperty,
                             GetProperty, SetProperty, RemoveProperty, nullptr, nullptr};

}  // namespace

EngineObjects::EngineObjects(FakeBrowser& browser, duk_context* context)
    : browser_(browser), context_(context) {
  // Puts an empty table into the stash. It replaces one already there under that name, so a heap
  // can serve only one EngineObjects at a time.
  duk_push_heap_stash(context_);
  duk_push_object(context_);
  duk_put_prop_string(context_, -2, StashName());
  duk_pop(context_);
}

EngineObjects::~EngineObjects() { Detach(); }

NPObject* EngineObjects::Create(duk_idx_t index) {
  // A relative index such as the -1 from Ask would point at something else once the stash is
  // pushed below, so it is made absolute first.
  index = duk_normalize_index(context_, index);
  void* value = duk_get_heapptr(context_, index);
  auto live = liveObjects_.find(value);
  if (live != liveObjects_.end()) return browser_.RetainObject(live->second);
  NPObject* created = browser_.CreateObject(nullptr, &EngineObjectClass);
  EngineObject* object = AsEngine(created);
  object->owner = this;
  object->key = ++lastKey_;
  object->value = value;
  // The stash entry made next keeps the script object from being collected, so its address cannot
  // come to stand for another object while this entry exists.
  liveObjects_[value] = created;
  duk_push_heap_stash(context_);
  duk_get_prop_string(context_, -1, StashName());
  duk_dup(context_, index);
  duk_put_prop_index(context_, -2, object->key);
  duk_pop_2(context_);
  return created;
}

bool EngineObjects::PushValue(NPObject* npobject) {
  if (npobject->_class != &EngineObjectClass || !AsEngine(npobject)->owner) return false;
  duk_push_heap_stash(context_);
  duk_get_prop_string(context_, -1, StashName());
  duk_get_prop_index(context_, -1, AsEngine(npobject)->key);
  // The stack holds the stash, the table and the value. Each removal takes out the entry just
  // below the top, and only the value is left.
  duk_remove(context_, -2);
  duk_remove(context_, -2);
  return true;
}

void EngineObjects::Forget(void* value, uint32_t key) {
  liveObjects_.erase(value);
  duk_push_heap_stash(context_);
  duk_get_prop_string(context_, -1, StashName());
  duk_del_prop_index(context_, -1, key);
  duk_pop_2(context_);
}

// Makes no engine call. A second run, as from the destructor, finds the map empty and does
// nothing.
void EngineObjects::Detach() {
  // Objects still alive belong to the plug-in; only their link to the engine goes.
  for (auto& live : liveObjects_) AsEngine(live.second)->owner = nullptr;
  liveObjects_.clear();
}

}  // namespace npzhost::page
