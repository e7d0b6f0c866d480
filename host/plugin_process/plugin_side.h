// The plug-in side's half: a process of its own that loads the plug-in DLL
// into a browser of its own (the fake browser, with the probe on the DLL's
// imports and its heap guarded), and does what the page side asks over the
// pipe. The plug-in's host calls that need the page (its window object, and
// every call of a page object) go to the page side; its memory, identifiers
// and reference counts stay here. An unhandled exception sends the page
// side what and where it was before the process ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/plugin_process/plugin_messages.h"

namespace npzhost::plugin_process {

// When the program's words (after its name) are the plug-in side's role word
// and a pipe handle, runs the plug-in side and gives its exit status.
std::optional<int> RunIfPluginSide(const std::vector<std::string>& words);

}  // namespace npzhost::plugin_process
