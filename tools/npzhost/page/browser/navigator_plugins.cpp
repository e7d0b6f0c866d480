#include "tools/npzhost/page/browser/navigator_plugins.h"

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/version_registration.h"

namespace npzhost::page {

namespace {

NavigatorPlugin Describe(const std::wstring& path, const cli::PluginRegistration& registration) {
  NavigatorPlugin plugin;
  plugin.path = path;
  const size_t slash = path.find_last_of(L"\\/");
  plugin.filename = cli::Utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
  plugin.name = registration.productName;
  plugin.description = registration.fileDescription;
  plugin.version = registration.fileVersion;
  if (plugin.name.empty()) plugin.name = plugin.filename;
  for (size_t i = 0; i < registration.mimeTypes.size(); ++i) {
    NavigatorMimeType type;
    type.type = registration.mimeTypes[i];
    if (i < registration.fileOpenNames.size()) type.description = registration.fileOpenNames[i];
    if (i < registration.fileExtents.size()) type.suffixes = registration.fileExtents[i];
    plugin.mimeTypes.push_back(type);
  }
  return plugin;
}

}  // namespace

std::vector<NavigatorPlugin> NavigatorPlugins(const cli::Discovery& discovery) {
  std::vector<NavigatorPlugin> plugins;
  for (const cli::Candidate& candidate : discovery.candidates) {
    if (candidate.state != cli::CandidateState::Serves &&
        candidate.state != cli::CandidateState::OtherTypes) {
      continue;
    }
    plugins.push_back(Describe(candidate.path, candidate.registration));
  }
  return plugins;
}

bool NavigatorPluginOf(const std::wstring& path, NavigatorPlugin* plugin) {
  cli::PluginRegistration registration;
  std::string error;
  if (!cli::ReadPluginRegistration(path, &registration, &error)) return false;
  *plugin = Describe(path, registration);
  return true;
}

}  // namespace npzhost::page
