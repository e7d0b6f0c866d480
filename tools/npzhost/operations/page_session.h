// One page with one embedded plug-in element, driven as a browser drives it:
// the file checked and loaded, tables exchanged, an instance with a real
// window, its scriptable object; then page script's operations, each with
// the registry opens and host calls it caused.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/plugin_host.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/operations/operation.h"

namespace npzhost::cli {

class PageSession {
 public:
  PageSession() = default;
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // Start then Embed: kExitOk, or the exit code with a one-line `error`
  // naming what refused.
  int Open(const std::wstring& pluginPath, const std::string& hostname, std::string* error);
  // Checks the file's headers, loads it, exchanges the tables.
  int Start(const std::wstring& pluginPath, std::string* error);
  // A page of that host name with one element: NPP_New, NPP_SetWindow and the
  // scriptable object.
  int Embed(const std::string& hostname, std::string* error);
  OperationResult Run(const Operation& operation);
  // Whether each result names the key its successful open really reached
  // (one more open per allowed call): what a trace or JSON shows, the plain
  // result line does not.
  void NameOpenedKeys(bool name) { nameOpenedKeys_ = name; }

  // What CoCreateInstance answered when the object made its companion
  // control; empty if the plug-in did not try.
  const std::optional<HRESULT>& ControlResult() const { return controlResult_; }
  PluginHost& Host() { return host_; }

 private:
  void Perform(const Operation& operation, OperationResult* result);
  std::optional<std::string> HostnameRead(const std::vector<HostCall>& calls);

  PluginHost host_;
  std::unique_ptr<WalkRecorder> walk_;  // from Start; ends before the host's probe
  HostInstance instance_;
  bool started_ = false;
  bool instanceLive_ = false;
  NPObject* object_ = nullptr;
  std::optional<HRESULT> controlResult_;
  const bool underWow64_ = RunsUnderWow64();
  bool nameOpenedKeys_ = true;
};

}  // namespace npzhost::cli
