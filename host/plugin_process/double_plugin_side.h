// For the test and benchmark programs that are their own plug-in side: the
// role run with the companion control double registered in that process, so
// that the plug-in finds it there as it would in the program's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace npzhost::plugin_process {

std::optional<int> RunIfPluginSideWithControlDouble(const std::vector<std::string>& words);

}  // namespace npzhost::plugin_process
