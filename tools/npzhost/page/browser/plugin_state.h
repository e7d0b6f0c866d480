// Whether the page's plug-in elements run at once, wait for a click on
// their placeholder, or never run: the browsers' click-to-play.
#pragma once

#include <string>

namespace npzhost::page {

struct PluginStateChoice {
  std::string state;  // "allow", "ask" or "block"
  std::string why;    // where it came from, for --trace
};

// The state `given` on the command line when not empty, else the one a
// browser profile's preferences give the plug-in file `pluginFile` when
// `profileFolder` is not empty, else allow.
PluginStateChoice ChoosePluginState(const std::string& given, const std::string& profileFolder,
                                    const std::wstring& pluginFile);

// A folder a browser keeps its preferences in: '' when it is one, else why not.
std::string CheckProfileFolder(const std::string& folder);

}  // namespace npzhost::page
