// npzhost comes in two builds: npzhost.exe (32-bit, the one users type) and
// npzhost64.exe (64-bit) beside it. A process loads only DLLs of its own
// architecture, so the 32-bit npzhost hands a run whose plug-in is a 64-bit
// DLL to its 64-bit twin, with the words it parsed and its standard output
// and error, and ends with the twin's exit status. The twin ends when it
// ends. The 64-bit npzhost never hands a run back.
#pragma once

#include <optional>
#include <string>

#include "tools/npzhost/discovery/pe_header_check.h"

namespace npzhost::cli {

// Where the twin that loads DLLs of `arch` would be: beside this program.
// Empty when this npzhost loads them itself or never hands them over.
std::wstring TwinFor(PeArch arch);

// The npzhost beside this one that hosts a DLL of `arch` in a plug-in process
// of its own: npzhost64.exe for x64, npzhost.exe for x86, told by its headers
// (the 64-bit build's own file may carry either name). Empty for this
// program's own architecture and when there is none.
std::wstring PluginProcessProgram(PeArch arch);

// Runs this run's words in the twin for `arch` and gives its exit status;
// nothing when there is no such twin (a 64-bit host, 32-bit Windows, a
// 32-bit npzhost copied alone) or it cannot be started. Flushes standard
// output and standard error first, so that what this run printed comes before
// what the twin prints.
std::optional<int> RunInTwin(PeArch arch);

}  // namespace npzhost::cli
