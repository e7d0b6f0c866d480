// A script value of the page as the plug-in sees it: an NPObject whose
// class answers from the script engine (the window the plug-in reads its
// host name from, objects passed as arguments). Made by the browser's
// CreateObject, so the plug-in's retains and releases count as with any
// NPObject.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "npapi/npruntime.h"
#include "tools/npzhost/page/engine/script_engine.h"

namespace npzhost {
class FakeBrowser;
}

namespace npzhost::page {

class EngineObjects {
 public:
  EngineObjects(FakeBrowser& browser, ScriptEngine& engine);
  ~EngineObjects();
  EngineObjects(const EngineObjects&) = delete;
  EngineObjects& operator=(const EngineObjects&) = delete;

  // An object with one more reference for the script object `value`: the
  // same NPObject for the same script object while it lives, as browsers
  // keep one wrapper per object.
  NPObject* Create(const ScriptValue& value);
  // The script value behind `object` if it is one of ours, else undefined.
  ScriptValue ValueOf(NPObject* object) const;
  // The engine is going: objects the plug-in still holds let go of their
  // script values and answer nothing from now on.
  void Detach();
  // Called as an object of ours is deallocated.
  void Forget(const void* identity);

  // The script object for an NPObject the plug-in handed out.
  std::function<ScriptValue(NPObject*)> wrapPluginObject;

  FakeBrowser& Browser() { return browser_; }
  ScriptEngine& Engine() { return engine_; }

 private:
  FakeBrowser& browser_;
  ScriptEngine& engine_;
  std::map<const void*, NPObject*> liveObjects_;  // by the script object they stand for
};

}  // namespace npzhost::page
