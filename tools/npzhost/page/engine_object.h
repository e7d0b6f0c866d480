// A script value of the page as the plug-in sees it: an NPObject whose
// class answers from the script engine (the window the plug-in reads its
// host name from, objects passed as arguments). Made by the browser's
// CreateObject, so the plug-in's retains and releases count as with any
// NPObject.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "duktape.h"
#include "npapi/npruntime.h"

namespace npzhost {
class FakeBrowser;
}

namespace npzhost::page {

class EngineObjects {
 public:
  EngineObjects(FakeBrowser& browser, duk_context* context);
  ~EngineObjects();
  EngineObjects(const EngineObjects&) = delete;
  EngineObjects& operator=(const EngineObjects&) = delete;

  // An object with one more reference for the script value at `index`: the
  // same NPObject for the same script object while it lives, as browsers
  // keep one wrapper per object.
  NPObject* Create(duk_idx_t index);
  // Pushes the script value behind `object` and answers true, if it is one of ours.
  bool PushValue(NPObject* object);
  // The engine is going: objects the plug-in still holds answer nothing from now on.
  void Detach();
  // Called as an object of ours is deallocated.
  void Forget(void* value, uint32_t key);

  // Pushes a script object for an NPObject the plug-in handed out.
  std::function<void(NPObject*)> pushPluginObject;

  FakeBrowser& Browser() { return browser_; }
  duk_context* Context() const { return context_; }
  // The key of the value in the stash, for the class callbacks.
  static const char* StashName() { return "engineObjects"; }

 private:
  FakeBrowser& browser_;
  duk_context* context_;
  uint32_t lastKey_ = 0;
  std::map<void*, NPObject*> liveObjects_;  // by the script object they stand for
};

}  // namespace npzhost::page
