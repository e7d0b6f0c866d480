// navigator.plugins as the browsers build it from each plug-in file's
// version resource, without loading it: name (ProductName), description
// (FileDescription), filename (the leaf name), version (FileVersion), and
// a MIME type per MIMEType entry with its FileExtents and FileOpenName.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/discovery/plugin_discovery.h"

namespace npzhost::page {

struct NavigatorMimeType {
  std::string type, description, suffixes;
};

struct NavigatorPlugin {
  std::wstring path;
  std::string name, description, filename, version;
  std::vector<NavigatorMimeType> mimeTypes;
};

// One entry for each file found that serves some type, in search order.
std::vector<NavigatorPlugin> NavigatorPlugins(const cli::Discovery& discovery);
// The entry for one file (--plugin PATH); false when it has no registration.
bool NavigatorPluginOf(const std::wstring& path, NavigatorPlugin* plugin);

}  // namespace npzhost::page
