#include "host/plugin_process/double_plugin_side.h"

#include <windows.h>

#include "host/control_double.h"
#include "host/plugin_process/plugin_side.h"

namespace npzhost::plugin_process {

std::optional<int> RunIfPluginSideWithControlDouble(const std::vector<std::string>& words) {
  if (words.empty() || words[0] != kPluginSideRole) return std::nullopt;
  CoInitialize(nullptr);
  std::optional<int> status;
  {
    ControlDoubleRegistration control;
    status = RunIfPluginSide(words);
  }
  CoUninitialize();
  return status ? status : std::optional<int>(2);
}

}  // namespace npzhost::plugin_process
