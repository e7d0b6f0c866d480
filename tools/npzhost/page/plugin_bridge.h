// Page script's way into the plug-in objects: the natives the page runtime
// calls, each of which asks the object's class table as a browser does and
// turns a false answer into an Error naming the member.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "duktape.h"
#include "host/plugin_host.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/page/engine_object.h"
#include "tools/npzhost/page/plugin_call.h"
#include "tools/npzhost/page/script_engine.h"

namespace npzhost::page {

class PluginBridge {
 public:
  PluginBridge(PluginHost& host, ScriptEngine& engine, EngineObjects& objects);
  PluginBridge(const PluginBridge&) = delete;
  PluginBridge& operator=(const PluginBridge&) = delete;

  // Takes over one reference to a plug-in object; returns its handle.
  int AddObject(NPObject* object, const std::string& label,
                std::optional<HRESULT> controlResult = std::nullopt);
  // Gives back every reference taken over.
  void ReleaseObjects();

  // Pushes the natives object the page runtime is made with.
  void PushNatives();

  // The host name the page reports, for the explanation of refusals.
  std::string hostname;
  // Each plug-in call, as it returns; each console line and alert. Only
  // with `callDetail` does a call carry its host calls, opens and why.
  std::function<void(const PluginCall&)> onCall;
  bool callDetail = false;
  std::function<void(const std::string& kind, const std::string& text)> onPrint;

  // The natives' work, done outside the engine's error handling; each
  // leaves its result or an error object on the stack and says which.
  // MemberKind answers 1 for a method (hasMethod), 2 for a property
  // (hasProperty), 0 for neither.
  bool MemberKind(duk_context* context);
  // The get trap's part: with [target name receiver handler] on the stack,
  // pushes the method's function or the property's value and answers 1,
  // pushes an Error and answers -1, or answers 0 for neither.
  int ReadMember(duk_context* context);
  bool HasProperty(duk_context* context);
  // A method's function, called by page script with the arguments only.
  bool CallMethod(duk_context* context);
  bool InvokeDefault(duk_context* context);
  bool SetProperty(duk_context* context);
  void Print(duk_context* context);

 private:
  struct Handle {
    NPObject* object;
    std::string label;
    std::optional<HRESULT> controlResult;
  };

  Handle* HandleAt(duk_context* context, duk_idx_t index);
  Handle* HandleOf(int handle);
  NPIdentifier NameAt(duk_context* context, duk_idx_t index);
  // The plug-in's arguments: the first `count` values on the stack, or an array's.
  std::vector<NPVariant> StackArguments(duk_context* context, duk_idx_t count);
  std::vector<NPVariant> ArgumentsAt(duk_context* context, duk_idx_t index);
  int KindOf(const Handle* handle, NPIdentifier identifier) const;
  // Pushes a function that invokes the method; it keeps the identifier.
  void PushMethod(duk_context* context, const Handle* handle, NPIdentifier identifier);
  bool ReadProperty(duk_context* context, const Handle& handle, NPIdentifier name);
  void BeginCall();
  // Records the call, pushes its result or an Error; returns `answered`.
  // The call's object and member names are filled in only when shown.
  bool FinishCall(duk_context* context, PluginCall call, NPIdentifier name, NPVariant* result,
                  const Handle& handle);
  // Completes the call's detail and judges it as the operation mode does.
  void Judge(PluginCall* call, const Handle& handle) const;

  PluginHost& host_;
  ScriptEngine& engine_;
  EngineObjects& objects_;
  std::vector<Handle> handles_;
  const bool underWow64_ = cli::RunsUnderWow64();
};

}  // namespace npzhost::page
