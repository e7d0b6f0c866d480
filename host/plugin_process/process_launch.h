// Starting the plug-in side: a duplex pipe of one instance, connected at
// once so that no other process can take it; the child started suspended
// with a handle list of exactly the pipe's other end, put in a job object
// that ends it when the page side's last handle to the job goes (the page
// side ending included), then let run.
#pragma once

#include <windows.h>

#include <string>

#include "host/plugin_process/shared_rings.h"

namespace npzhost::plugin_process {

struct LaunchedProcess {
  HANDLE pipe = nullptr;     // the page side's end, overlapped
  RingHandles rings;         // this side's handles; the child's values went down the pipe
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  DWORD processId = 0;
};

// `program` is an npzhost (or a test program) that takes the plug-in side's
// role word and the pipe handle's value; the first bytes on the pipe are the
// values of its handles of the rings, duplicated into it before it runs.
bool LaunchPluginSide(const std::wstring& program, LaunchedProcess* launched, std::string* error);
void CloseLaunched(LaunchedProcess* launched);
// In the plug-in side: the values of the rings' handles, the first bytes on the pipe.
bool ReceiveRings(HANDLE pipe, RingHandles* handles);

}  // namespace npzhost::plugin_process
