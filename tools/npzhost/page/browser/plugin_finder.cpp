#include "tools/npzhost/page/browser/plugin_finder.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/discovery/twin_host.h"
#include "tools/npzhost/operations/operations_command.h"
#include "tools/npzhost/operations/output_format.h"
#include "tools/npzhost/page/browser/browser_identity.h"

namespace npzhost::page {

namespace {

// With --in-process, a browser of the other architecture is its npzhost:
// false when that one ran the page.
bool HandToTwin(const PageRunOptions& options, const std::function<void()>& beforeTwin,
                FoundPlugins* found) {
  if (!options.inProcess || found->browser == cli::HostArch()) return true;
  if (beforeTwin) beforeTwin();
  found->twinStatus = cli::RunInTwin(found->browser);
  return !found->twinStatus;
}

}  // namespace

FoundPlugins FindPlugins(const PageRunOptions& options, PageReport& report,
                         const std::function<void()>& beforeTwin) {
  FoundPlugins found;
  const cli::PeArch asked = ArchNamed(options.arch);
  if (asked != cli::PeArch::kUnknown) found.browser = asked;
  if (!options.pluginPath.empty()) {
    found.chosenPath = cli::Wide(options.pluginPath);
    const cli::PeCheck check = cli::CheckPeFile(found.chosenPath);
    if (asked == cli::PeArch::kUnknown && check.verdict == cli::PeVerdict::OtherArchitecture) {
      found.browser = check.arch;
    }
    if (!HandToTwin(options, beforeTwin, &found)) return found;
    NavigatorPlugin plugin;
    if (NavigatorPluginOf(found.chosenPath, &plugin)) found.navigator.push_back(plugin);
    found.servedTypes.push_back(cli::kPluginMimeType);
    report.Note("plug-in", "--plugin " + options.pluginPath);
    return found;
  }
  cli::DiscoveryPlaces places;
  places.folders = cli::PluginFolders(options.pluginsDir);
  places.browser = found.browser;
  const cli::Discovery discovery = cli::DiscoverPlugin(places, cli::kPluginMimeType);
  for (const std::string& looked : discovery.looked) report.Note("search", looked);
  // Two files serving the type: the page's navigator lists both, and which
  // one runs is the search order's choice, as the operation mode warns.
  const std::string duplicates = cli::DescribeDuplicates(discovery, cli::kPluginMimeType);
  if (!duplicates.empty()) report.Print("warning", cli::EscapeControls(duplicates));
  found.navigator = NavigatorPlugins(discovery);
  const cli::Candidate* chosen = discovery.Chosen();
  const cli::Candidate* other = discovery.OtherArchitecture();
  // The default takes the 32-bit runner's x64 twin's DLL, not the other way:
  // in process only where the twin is there to run the page.
  const std::wstring twin = other ? cli::TwinFor(other->arch) : std::wstring();
  if (!chosen && other && asked == cli::PeArch::kUnknown && !twin.empty() &&
      (!options.inProcess || GetFileAttributesW(twin.c_str()) != INVALID_FILE_ATTRIBUTES)) {
    found.browser = other->arch;
    chosen = other;
  }
  if (!HandToTwin(options, beforeTwin, &found)) return found;
  if (chosen) {
    found.chosenPath = chosen->path;
    found.servedTypes = chosen->registration.mimeTypes;
    report.Note("plug-in", "found " + cli::Utf8(found.chosenPath) +
                               (found.browser == cli::HostArch()
                                    ? std::string()
                                    : std::string(", for a process of ") +
                                          cli::NpzhostFor(found.browser)));
    return found;
  }
  if (other) {
    found.missingWhy = "skipped " + cli::EscapeControls(cli::Utf8(other->path)) + ": " + other->note;
    report.Note("plug-in", found.missingWhy);
  }
  report.Note("plug-in", std::string("none found for ") + cli::kPluginMimeType +
                             ": the page runs without it");
  return found;
}

}  // namespace npzhost::page
