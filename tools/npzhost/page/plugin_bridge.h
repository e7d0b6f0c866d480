// Page script's way into the plug-in objects: the natives the page runtime
// calls, each of which asks the object's class table as a browser does and
// turns a false answer into the browser's Error ("Error calling method on
// NPObject!"); and the runner's natives the runtime reaches the page's life
// through (scripts, instances, notes, the clock).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "duktape.h"
#include "host/plugin_host.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/operations/walk_record.h"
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
  // The instance `npp` has ended: its objects are about to be freed by the
  // browser, so every handle of one of them is dropped unreleased, and
  // script using it gets "Bad NPObject as private data!".
  void ForgetObjectsOf(NPP npp);

  // Pushes the natives object the page runtime is made with.
  void PushNatives();

  // The host name the page reports, for the explanation of refusals.
  std::string hostname;
  // Each plug-in call, as it returns; each console line and alert. Only
  // with `callDetail` does a call carry its host calls, opens and why.
  std::function<void(const PluginCall&)> onCall;
  bool callDetail = false;
  std::function<void(const std::string& kind, const std::string& text)> onPrint;
  // The runner's part: an instance for an element (its facts as JSON; the
  // handle of its script object, or -1), the end of one, a script to run
  // (inline text or a src: false when its file could not be read), a step
  // of the page's life for --trace.
  std::function<int(const std::string& elementJson)> onInstantiate;
  std::function<void(int handle)> onDestroy;
  std::function<bool(bool isInline, const std::string& text, int line, const std::string& charset)>
      onRunScript;
  // A script or style sheet the page names: its text (the engine's), or
  // false; `from` says where it came from or what was tried.
  std::function<bool(const std::string& kind, const std::string& reference, const std::string& charset,
                     std::string* text, std::string* from)>
      onReadResource;
  // An error page script did not catch, on top of the stack, to report
  // (and take off) where the engine cannot unwind to the runner.
  std::function<void()> onUncaughtError;
  std::function<void(const std::string& event, const std::string& text)> onNote;
  std::function<bool()> stopping;
  // Whether any call of the page was refused (answered false).
  bool anyRefused = false;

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
  void Note(duk_context* context);
  void Instantiate(duk_context* context);
  void Destroy(duk_context* context);
  void RunScript(duk_context* context);
  void ReadResource(duk_context* context);
  void ReportError(duk_context* context);

 private:
  struct Handle {
    NPObject* object;  // null once given back or freed with its instance
    std::string label;
    std::optional<HRESULT> controlResult;
    bool gone = false;  // its instance ended
  };

  Handle* HandleAt(duk_context* context, duk_idx_t index);
  // A handle whose instance ended: pushes the browser's Error and answers true.
  bool Gone(duk_context* context, const Handle* handle);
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
  // Each call's opens, from the first call to the loaded plug-in; ends
  // before the host's probe, as the bridge does.
  std::unique_ptr<cli::WalkRecorder> walk_;
  const bool underWow64_ = cli::RunsUnderWow64();
};

}  // namespace npzhost::page
