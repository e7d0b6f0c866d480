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

#include "host/plugin_host.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/operations/walk_record.h"
#include "tools/npzhost/page/bridge/engine_object.h"
#include "tools/npzhost/page/bridge/plugin_call.h"
#include "tools/npzhost/page/engine/script_engine.h"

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
  // Gives back the script values the bridge holds, before the engine goes.
  void ReleaseScriptValues();
  // The instance `npp` has ended: its objects are about to be freed by the
  // browser, so every handle of one of them is dropped unreleased, and
  // script using it gets "Bad NPObject as private data!".
  void ForgetObjectsOf(NPP npp);

  // The natives object the page runtime is made with.
  ScriptValue MakeNatives();
  // The page runtime, for the script objects of plug-in objects it wraps;
  // given back (Reset) before the engine goes.
  ScriptValue runtime;

  // The host name the page reports, for the explanation of refusals.
  std::string hostname;
  // Each plug-in call, as it returns; each console line and alert. Only
  // with `callDetail` does a call carry its host calls, opens and why.
  std::function<void(const PluginCall&)> onCall;
  bool callDetail = false;
  std::function<void(const std::string& kind, const std::string& text)> onPrint;
  // A console.assert that failed: its "Assertion failed: ..." text and place.
  std::function<void(const std::string& text, const std::string& file, int line)> onAssertFailed;
  // The runner's part: an instance for an element (its facts as JSON; the
  // handle of its script object, or -1), the end of one, a script to run
  // (inline text or a src), a step of the page's life for --trace.
  std::function<int(const std::string& elementJson)> onInstantiate;
  std::function<void(int handle)> onDestroy;
  std::function<bool(bool isInline, const std::string& text, int line, const std::string& charset)>
      onRunScript;
  // A script or style sheet the page names: its text, or false; `from`
  // says where it came from or what was tried.
  std::function<bool(const std::string& kind, const std::string& reference, const std::string& charset,
                     std::string* text, std::string* from)>
      onReadResource;
  // An error page script did not catch, to report where the engine cannot
  // unwind to the runner (a listener's).
  std::function<void(const ScriptValue& error)> onUncaughtError;
  std::function<void(const std::string& event, const std::string& text)> onNote;
  // The text of line `line` of a script the page ran from `file`, for an error's wording.
  std::function<std::string(const std::string& file, int line)> onSourceLine;
  std::function<bool()> stopping;
  // Each call the plug-in refused (answered false), its names filled in.
  std::function<void(const PluginCall&)> onRefused;

 private:
  struct Handle {
    NPObject* object;  // null once given back or freed with its instance
    std::string label;
    std::optional<HRESULT> controlResult;
    bool gone = false;  // its instance ended
  };

  // The natives' work: each answers page script's call or throws its Error.
  void MemberKind(NativeCall& call);
  // The get trap's part: the method's function (kept in the `methods`
  // object given) or the property's value, or `absent_` for neither.
  void ReadMember(NativeCall& call);
  void HasProperty(NativeCall& call);
  // A method's function, called by page script with the arguments only.
  void CallMethod(NativeCall& call, int handle, NPIdentifier identifier);
  void InvokeDefault(NativeCall& call);
  void SetProperty(NativeCall& call);

  Handle* HandleAt(const ScriptValue& value);
  // A handle whose instance ended: throws the browser's Error and answers true.
  bool Gone(NativeCall& call, const Handle* handle);
  Handle* HandleOf(int handle);
  NPIdentifier NameOf(const ScriptValue& value);
  // The plug-in's arguments: a call's own, or an array's.
  std::vector<NPVariant> CallArguments(const NativeCall& call);
  std::vector<NPVariant> ArgumentsOf(const ScriptValue& array);
  int KindOf(const Handle* handle, NPIdentifier identifier) const;
  ScriptOutcome MethodFunction(int handle, NPIdentifier identifier);
  void ReadProperty(NativeCall& call, const Handle& handle, NPIdentifier name);
  void BeginCall();
  // Records the call and gives page script its result or Error.
  // The call's object and member names are filled in only when shown.
  void FinishCall(NativeCall& script, PluginCall call, NPIdentifier name, NPVariant* result,
                  const Handle& handle);
  // Completes the call's detail and judges it as the operation mode does.
  void Judge(PluginCall* call, const Handle& handle) const;

  PluginHost& host_;
  ScriptEngine& engine_;
  EngineObjects& objects_;
  std::vector<Handle> handles_;
  // What ReadMember answers for a name that is not a member of the plug-in's.
  ScriptValue absent_;
  // Each call's opens, from the first call to the loaded plug-in; ends
  // before the host's probe, as the bridge does.
  std::unique_ptr<cli::WalkRecorder> walk_;
  const bool underWow64_ = cli::RunsUnderWow64();
};

}  // namespace npzhost::page
