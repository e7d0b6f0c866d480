// The page side's half of a plug-in in a process of its own: it starts the
// plug-in side, speaks NPAPI with it over the pipe, serves its host calls
// with this side's browser, and finds out when the process has ended: a
// crash (the exception the plug-in side sent as it died, else its exit
// status), a call not answered in time (reported, then the process ended),
// the page's own deadline, or a start that never answered.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/fake_browser.h"
#include "host/platform_probe.h"
#include "host/plugin_process/plugin_channel.h"
#include "host/plugin_process/probe_records.h"
#include "host/plugin_process/process_launch.h"
#include "host/plugin_process/remote_objects.h"

namespace npzhost::plugin_process {

struct ProcessEnd {
  enum class Cause { Crashed, Hung, Deadline, NoStart };
  Cause cause = Cause::Crashed;
  // "exception 0xC0000005 at npcrash.dll+0x1234", "exit status 3".
  std::string what;
  std::string call;  // what the page side was waiting for: "invoke(ciraw)"
  std::vector<NPP> instances;  // the instances it had, by the page side's NPPs
};

struct ProcessSettings {
  std::wstring program;  // the plug-in side: an npzhost of the DLL's architecture
  double hangReportSeconds = 11;
  double hangEndSeconds = 45;  // after the report
  double startSeconds = 45;    // to start and answer the first call
  // The page's own time left, in seconds; null: no bound.
  std::function<double()> secondsLeft;
  std::function<void(const std::string& call, double seconds)> onHang;
  // The process has ended on its own or been ended: called once, from inside
  // whatever call found it out.
  std::function<void(const ProcessEnd&)> onEnd;
};

struct Remains {
  size_t objects = 0;     // never released
  size_t blocks = 0;      // host memory never given back
  size_t heapFaults = 0;  // overruns, writes after free, bad frees of the plug-in's own heap
};

class PluginProcess : private MessageServer {
 public:
  // The browser answers the plug-in's host calls; the probe receives its
  // platform calls as the plug-in side saw them.
  PluginProcess(FakeBrowser& browser, PlatformProbe& probe, const ProcessSettings& settings);
  ~PluginProcess() override;
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  // Starts the process and has it load the DLL (no export called yet).
  bool Load(const std::wstring& dll, std::string* error);
  bool Initialize(bool extendedTable, std::string* error);

  NPError NewInstance(NPP npp, const std::vector<const char*>& names,
                      const std::vector<const char*>& values);
  NPError SetWindow(NPP npp, uint32_t width, uint32_t height, bool child);
  NPObject* ScriptableObject(NPP npp, NPError* error);
  // NPP_Destroy, then the plug-in side's browser frees the instance's objects.
  NPError Destroy(NPP npp, bool* windowLeftSubclassed);
  // What the plug-in holds of its side's host beyond what this side sees.
  Remains PluginSideRemains();
  // NP_Shutdown, then the process ends.
  void Shutdown();

  bool Alive() const { return launched_.process && !ended_; }
  DWORD ProcessId() const { return launched_.processId; }
  // The instances the process still has, by this side's NPPs.
  std::vector<NPP> Instances() const;
  // After the process ended: gives back what it held of this side's
  // objects. Call where no plug-in call is on the stack.
  void ReleaseWhatItHeld() { objects_.ReleaseExports(); }

 private:
  class WatchedPipe;

  void Serve(Message kind, MessageReader& in, MessageWriter* reply) override;
  bool Ask(Message kind, const MessageWriter& request, std::vector<uint8_t>* bytes,
           MessageReader* reply);
  uint32_t InstanceOf(NPP npp) const;
  // Seconds until the wait that has lasted `waited` must be looked at again;
  // negative: give up (the process has been ended).
  double Waited(double waited, bool* reported, double* reportedAt);
  void End(ProcessEnd::Cause cause, const std::string& what);
  std::string WaitingFor() const;

  FakeBrowser& browser_;
  ProcessSettings settings_;
  LaunchedProcess launched_;
  std::unique_ptr<WatchedPipe> pipe_;
  PluginChannel channel_;
  RemoteObjects objects_;
  ProbeRecordReader records_;
  bool starting_ = false;
  bool greeted_ = false;  // the plug-in side answered, so it is this runner's
  ULONGLONG startBegan_ = 0;
  bool ended_ = false;
  bool shuttingDown_ = false;
  std::string crashNotice_;
  uint32_t nextInstance_ = 0;
  std::map<NPP, uint32_t> instances_;
  std::map<uint32_t, NPP> npps_;
};

}  // namespace npzhost::plugin_process
