// Holders for what the host hands over and wants back: an object reference
// (given back with NPN_ReleaseObject) and a property value (given back with
// NPN_ReleaseVariantValue). Destroyed in reverse order of declaration, they
// give back in reverse order of receipt.
#pragma once

#include "module/entry/host_functions.h"

namespace npz {

class HostObjectRef {
 public:
  explicit HostObjectRef(NPObject* owned) : object_(owned) {}
  ~HostObjectRef() {
    if (object_) NPN_ReleaseObject(object_);
  }
  HostObjectRef(const HostObjectRef&) = delete;
  HostObjectRef& operator=(const HostObjectRef&) = delete;

  NPObject* Get() const { return object_; }

 private:
  NPObject* object_;
};

class HostPropertyValue {
 public:
  HostPropertyValue() {
    value_.type = NPVariantType_Void;
    value_.value.objectValue = nullptr;
  }
  ~HostPropertyValue() {
    if (held_) NPN_ReleaseVariantValue(&value_);
  }
  HostPropertyValue(const HostPropertyValue&) = delete;
  HostPropertyValue& operator=(const HostPropertyValue&) = delete;

  // Reads one property; the value is held (and given back later) exactly
  // when the host answered true, whatever its type.
  bool Read(NPP npp, NPObject* object, NPIdentifier name) {
    held_ = NPN_GetProperty(npp, object, name, &value_);
    return held_;
  }
  const NPVariant& Get() const { return value_; }

 private:
  NPVariant value_;
  bool held_ = false;
};

}  // namespace npz
