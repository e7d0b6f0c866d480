// One reference on an object for the length of a call of its class: the
// call may run page script or serve the other process, and either may let
// go of the object's last reference before the call reads it again.
#pragma once

#include <cstdint>

#include "host/fake_browser.h"

namespace npzhost {

class ObjectHold {
 public:
  ObjectHold(FakeBrowser& browser, NPObject* object)
      : browser_(browser),
        object_(browser.RetainObject(object)),
        creation_(object ? browser.CreationOf(object) : 0) {}
  // An instance's end frees its objects whatever their counts: one freed so
  // under the call is not released again, nor a later one at its address.
  ~ObjectHold() {
    if (object_ && browser_.CreationOf(object_) == creation_) browser_.ReleaseObject(object_);
  }
  ObjectHold(const ObjectHold&) = delete;
  ObjectHold& operator=(const ObjectHold&) = delete;

 private:
  FakeBrowser& browser_;
  NPObject* object_;
  uint64_t creation_;
};

}  // namespace npzhost
