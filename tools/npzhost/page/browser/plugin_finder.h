// The plug-ins a browser finds as the browsers find them, without loading
// any: the file --plugin names, else the search's, by the browser of --arch.
// Without --arch the browser is of the chosen DLL's architecture: this
// program's, else, where the one plug-in for the type is of the other and
// its npzhost is beside this one, that one's. A DLL of the other
// architecture runs in a process of that npzhost; with --in-process the
// whole page is run by that npzhost, as that browser would show it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/page/browser/navigator_plugins.h"
#include "tools/npzhost/page/browser/page_report.h"
#include "tools/npzhost/page/browser/page_run_options.h"

namespace npzhost::page {

struct FoundPlugins {
  std::vector<NavigatorPlugin> navigator;  // what navigator.plugins lists
  std::wstring chosenPath;                 // empty: none serves the type
  std::vector<std::string> servedTypes;    // what the chosen one serves
  std::string missingWhy;                  // none chosen: the file passed over and why, if one was
  cli::PeArch browser = cli::HostArch();   // the browser the page runs in
  std::optional<int> twinStatus;           // the twin of the other architecture ran the page
};

// The search's steps go to `report` as notes, a duplicate as a warning;
// `beforeTwin` is called as the whole run goes to the twin.
FoundPlugins FindPlugins(const PageRunOptions& options, PageReport& report,
                         const std::function<void()>& beforeTwin);

}  // namespace npzhost::page
