#include "host/plugin_process/remote_objects.h"

#include <cstring>

#include "host/object_hold.h"

namespace npzhost::plugin_process {

namespace {

enum ObjectTag : uint8_t { kNoObject = 0, kSendersObject = 1, kReceiversObject = 2 };

}  // namespace

struct RemoteObjects::Proxy {
  NPObject header;
  RemoteObjects* owner;
  uint64_t id;
};

// The class table of every proxy. Its allocate takes what CreateObject
// cannot pass from the one proxy being made.
struct ProxyCalls {
  static inline RemoteObjects* making = nullptr;
  static inline uint64_t makingId = 0;

  static RemoteObjects::Proxy* Of(NPObject* object) {
    return reinterpret_cast<RemoteObjects::Proxy*>(object);
  }

  static NPObject* NP_CALLBACK Allocate(NPP, NPClass*) {
    auto* proxy = new RemoteObjects::Proxy{};
    proxy->owner = making;
    proxy->id = makingId;
    return &proxy->header;
  }

  static void NP_CALLBACK Deallocate(NPObject* object) {
    RemoteObjects::Proxy* proxy = Of(object);
    if (proxy->owner) proxy->owner->ProxyGone(proxy);
    delete proxy;
  }

  // One class call asked across: the proxy's id, then what `write` adds;
  // the answer, and its variant into `result` when one is wanted.
  template <typename Write>
  static bool Ask(Message kind, NPObject* object, NPIdentifier name, NPVariant* result,
                  Write write) {
    // A host that let go of the object while its process ended under the
    // call before may ask again with what it holds now: nothing.
    if (!object) return false;
    RemoteObjects::Proxy* proxy = Of(object);
    RemoteObjects* owner = proxy->owner;
    if (!owner) return false;
    MessageWriter request;
    request.U64(proxy->id);
    write(*owner, request);
    std::vector<uint8_t> bytes;
    MessageReader reply;
    if (!owner->Ask(kind, request, &bytes, &reply, name)) return false;
    const bool answered = reply.Bool();
    if (answered && result) owner->ReadVariant(reply, result);
    return answered && reply.Ok();
  }

  static bool Named(Message kind, NPObject* object, NPIdentifier name, const NPVariant* value,
                    NPVariant* result) {
    return Ask(kind, object, name, result, [name, value](RemoteObjects& owner, MessageWriter& request) {
      owner.WriteIdentifier(request, name);
      if (value) owner.WriteVariant(request, *value);
    });
  }

  static bool NP_CALLBACK HasMethod(NPObject* object, NPIdentifier name) {
    return Named(Message::HasMethod, object, name, nullptr, nullptr);
  }
  static bool NP_CALLBACK HasProperty(NPObject* object, NPIdentifier name) {
    return Named(Message::HasProperty, object, name, nullptr, nullptr);
  }
  static bool NP_CALLBACK GetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
    return Named(Message::GetProperty, object, name, nullptr, result);
  }
  static bool NP_CALLBACK SetProperty(NPObject* object, NPIdentifier name,
                                      const NPVariant* value) {
    return Named(Message::SetProperty, object, name, value, nullptr);
  }
  static bool NP_CALLBACK RemoveProperty(NPObject* object, NPIdentifier name) {
    return Named(Message::RemoveProperty, object, name, nullptr, nullptr);
  }

  static bool Call(Message kind, NPObject* object, NPIdentifier name, const NPVariant* arguments,
                   uint32_t count, NPVariant* result) {
    return Ask(kind, object, name, result,
               [kind, name, arguments, count](RemoteObjects& owner, MessageWriter& request) {
                 if (kind == Message::Invoke) owner.WriteIdentifier(request, name);
                 owner.WriteArguments(request, arguments, count);
               });
  }

  static bool NP_CALLBACK Invoke(NPObject* object, NPIdentifier name, const NPVariant* arguments,
                                 uint32_t count, NPVariant* result) {
    return Call(Message::Invoke, object, name, arguments, count, result);
  }
  static bool NP_CALLBACK InvokeDefault(NPObject* object, const NPVariant* arguments,
                                        uint32_t count, NPVariant* result) {
    return Call(Message::InvokeDefault, object, nullptr, arguments, count, result);
  }

  static inline NPClass table = {1,           Allocate,      Deallocate,     nullptr,
                                 HasMethod,   Invoke,        InvokeDefault,  HasProperty,
                                 GetProperty, SetProperty,   RemoveProperty, nullptr,
                                 nullptr};
};

RemoteObjects::~RemoteObjects() {
  // Proxies the browser still holds outlive this layer: they answer false.
  for (auto& [id, proxy] : proxies_) proxy->owner = nullptr;
}

bool RemoteObjects::IsProxy(NPObject* object) const {
  return object && object->_class == &ProxyCalls::table &&
         ProxyCalls::Of(object)->owner == this;
}

void RemoteObjects::WriteIdentifier(MessageWriter& out, NPIdentifier identifier) {
  const bool isString = browser_.IsStringIdentifier(identifier);
  out.Bool(isString);
  if (isString) out.Text(browser_.IdentifierName(identifier));
  else out.I32(browser_.IntFromIdentifier(identifier));
}

NPIdentifier RemoteObjects::ReadIdentifier(MessageReader& in) {
  if (in.Bool()) return browser_.StringIdentifier(in.Text());
  return browser_.IntIdentifier(in.I32());
}

void RemoteObjects::WriteObject(MessageWriter& out, NPObject* object) {
  if (!object) {
    out.U8(kNoObject);
    return;
  }
  if (IsProxy(object)) {
    out.U8(kReceiversObject);
    out.U64(ProxyCalls::Of(object)->id);
    return;
  }
  auto known = exportIds_.find(object);
  uint64_t id;
  if (known != exportIds_.end()) {
    id = known->second;
  } else {
    id = ++nextExport_;
    exports_[id] = browser_.RetainObject(object);
    exportIds_[object] = id;
  }
  out.U8(kSendersObject);
  out.U64(id);
  out.U32(instanceOf ? instanceOf(browser_.OwnerOf(object)) : 0);
}

NPObject* RemoteObjects::ReadObject(MessageReader& in) {
  const uint8_t tag = in.U8();
  if (tag == kReceiversObject) {
    NPObject* object = Exported(in.U64());
    return object ? browser_.RetainObject(object) : nullptr;
  }
  if (tag != kSendersObject) {
    if (tag != kNoObject) in.Fail();
    return nullptr;
  }
  const uint64_t id = in.U64();
  const uint32_t instance = in.U32();
  if (!in.Ok()) return nullptr;
  auto known = proxies_.find(id);
  if (known != proxies_.end()) return browser_.RetainObject(&known->second->header);
  ProxyCalls::making = this;
  ProxyCalls::makingId = id;
  NPObject* made = browser_.CreateObject(nppOf ? nppOf(instance) : nullptr, &ProxyCalls::table);
  ProxyCalls::making = nullptr;
  if (made) proxies_[id] = ProxyCalls::Of(made);
  return made;
}

void RemoteObjects::WriteVariant(MessageWriter& out, const NPVariant& value) {
  out.U8(static_cast<uint8_t>(value.type));
  switch (value.type) {
    case NPVariantType_Bool: out.Bool(value.value.boolValue); break;
    case NPVariantType_Int32: out.I32(value.value.intValue); break;
    case NPVariantType_Double: out.F64(value.value.doubleValue); break;
    case NPVariantType_String:
      out.Bytes(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length);
      break;
    case NPVariantType_Object: WriteObject(out, value.value.objectValue); break;
    default: break;
  }
}

void RemoteObjects::ReadVariant(MessageReader& in, NPVariant* value) {
  value->type = static_cast<NPVariantType>(in.U8());
  value->value.objectValue = nullptr;
  switch (value->type) {
    case NPVariantType_Void:
    case NPVariantType_Null: break;
    case NPVariantType_Bool: value->value.boolValue = in.Bool(); break;
    case NPVariantType_Int32: value->value.intValue = in.I32(); break;
    case NPVariantType_Double: value->value.doubleValue = in.F64(); break;
    case NPVariantType_String: {
      uint32_t size = 0;
      const char* bytes = in.Bytes(&size);
      auto* copy = static_cast<char*>(browser_.Allocate(size ? size : 1));
      if (!copy) {
        size = 0;
      } else {
        std::memcpy(copy, bytes, size);
      }
      value->value.stringValue = {copy, size};
      break;
    }
    case NPVariantType_Object: value->value.objectValue = ReadObject(in); break;
    default: in.Fail();
  }
  if (!in.Ok() && value->type != NPVariantType_String && value->type != NPVariantType_Object) {
    value->type = NPVariantType_Void;
  }
}

void RemoteObjects::WriteArguments(MessageWriter& out, const NPVariant* arguments,
                                   uint32_t count) {
  out.U32(count);
  for (uint32_t i = 0; i < count; ++i) WriteVariant(out, arguments[i]);
}

std::vector<NPVariant> RemoteObjects::ReadArguments(MessageReader& in) {
  std::vector<NPVariant> arguments;
  const uint32_t count = in.Count(1, kMostArguments);  // a variant is at least its type's byte
  for (uint32_t i = 0; i < count && in.Ok(); ++i) {
    arguments.emplace_back();
    ReadVariant(in, &arguments.back());
  }
  return arguments;
}

void RemoteObjects::ReleaseArguments(std::vector<NPVariant>& arguments) {
  for (NPVariant& argument : arguments) browser_.ReleaseVariantValue(&argument);
  arguments.clear();
}

bool RemoteObjects::Ask(Message kind, const MessageWriter& request, std::vector<uint8_t>* bytes,
                        MessageReader* reply, NPIdentifier about) {
  if (peerGone_) return false;
  return channel_.Call(kind, request, bytes, reply, about);
}

void RemoteObjects::ProxyGone(Proxy* proxy) {
  proxies_.erase(proxy->id);
  if (peerGone_ || channel_.Broken()) return;
  MessageWriter notice;
  notice.U64(proxy->id);
  channel_.Notify(Message::ReleaseObject, notice);
}

NPObject* RemoteObjects::Exported(uint64_t id) const {
  auto found = exports_.find(id);
  return found == exports_.end() ? nullptr : found->second;
}

bool RemoteObjects::Serves(Message kind) {
  switch (kind) {
    case Message::HasMethod:
    case Message::Invoke:
    case Message::InvokeDefault:
    case Message::HasProperty:
    case Message::GetProperty:
    case Message::SetProperty:
    case Message::RemoveProperty:
    case Message::ReleaseObject: return true;
    default: return false;
  }
}

void RemoteObjects::Serve(Message kind, MessageReader& in, MessageWriter* reply) {
  const uint64_t id = in.U64();
  if (kind == Message::ReleaseObject) {
    auto found = exports_.find(id);
    if (found == exports_.end()) return;  // freed with its instance meanwhile
    NPObject* object = found->second;
    exports_.erase(found);
    exportIds_.erase(object);
    browser_.ReleaseObject(object);
    return;
  }
  NPObject* object = Exported(id);
  // A release notice served under the call may take the export's reference.
  const ObjectHold hold(browser_, object);
  NPClass* table = object ? object->_class : nullptr;
  NPIdentifier name = kind == Message::InvokeDefault ? nullptr : ReadIdentifier(in);
  NPVariant result{};
  result.type = NPVariantType_Void;
  bool answered = false;
  switch (kind) {
    case Message::HasMethod:
      answered = table && table->hasMethod && in.Ok() && table->hasMethod(object, name);
      break;
    case Message::HasProperty:
      answered = table && table->hasProperty && in.Ok() && table->hasProperty(object, name);
      break;
    case Message::RemoveProperty:
      answered = table && table->removeProperty && in.Ok() && table->removeProperty(object, name);
      break;
    case Message::GetProperty:
      answered = table && table->getProperty && in.Ok() && table->getProperty(object, name, &result);
      break;
    case Message::SetProperty: {
      NPVariant value{};
      ReadVariant(in, &value);
      answered = table && table->setProperty && in.Ok() && table->setProperty(object, name, &value);
      browser_.ReleaseVariantValue(&value);
      break;
    }
    case Message::Invoke:
    case Message::InvokeDefault: {
      std::vector<NPVariant> arguments = ReadArguments(in);
      const auto count = static_cast<uint32_t>(arguments.size());
      if (table && in.Ok()) {
        answered = kind == Message::Invoke
                       ? table->invoke && table->invoke(object, name, arguments.data(), count,
                                                        &result)
                       : table->invokeDefault &&
                             table->invokeDefault(object, arguments.data(), count, &result);
      }
      ReleaseArguments(arguments);
      break;
    }
    default: break;
  }
  reply->Bool(answered);
  const bool hasResult = kind == Message::GetProperty || kind == Message::Invoke ||
                         kind == Message::InvokeDefault;
  if (answered && hasResult) {
    WriteVariant(*reply, result);
    browser_.ReleaseVariantValue(&result);
  }
}

void RemoteObjects::ForgetExportsOf(NPP npp) {
  if (!npp) return;
  for (auto it = exports_.begin(); it != exports_.end();) {
    if (browser_.OwnerOf(it->second) == npp) {
      exportIds_.erase(it->second);
      it = exports_.erase(it);
    } else {
      ++it;
    }
  }
}

void RemoteObjects::ReleaseExports() {
  while (!exports_.empty()) {
    NPObject* object = exports_.begin()->second;
    exportIds_.erase(object);
    exports_.erase(exports_.begin());
    browser_.ReleaseObject(object);
  }
}

}  // namespace npzhost::plugin_process
