// `npzhost doctor`'s checks for one browser found on the machine: its
// program and architecture, the registrations it reads, the plug-in folder
// and version resource it judges; then its profiles' checks
// (profile_checks.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/npzhost/doctor/browser_registrations.h"
#include "tools/npzhost/doctor/browser_search.h"
#include "tools/npzhost/doctor/doctor_checks.h"
#include "tools/npzhost/doctor/pref_files.h"

namespace npzhost::doctor {

// Every line of the browser: the program's, then one per check, then one
// per check of each profile. `registryKey` is Software\MozillaPlugins.
std::vector<CheckLine> CheckBrowser(const FoundBrowser& browser, const std::wstring& registryKey);

// The checks one at a time, for the tests. `sixtyFourBit` is the browser's;
// `browserMachine` the machine of its program (IMAGE_FILE_MACHINE_I386, ...).
// `ours` are the plug-in's registrations; the file checks (architecture,
// folder, version resource) are given the files the browser loads, each
// once, and judge every one, so a second DLL of another architecture is one
// more file to judge.
CheckLine CheckArchitecture(const BrowserKind& kind, uint16_t browserMachine,
                            const std::vector<RegisteredFile>& ours);
CheckLine CheckRegistrations(bool sixtyFourBit, const std::vector<RegisteredFile>& ours,
                             const std::vector<RegisteredFile>& otherView);
CheckLine CheckPluginFolder(const std::vector<RegisteredFile>& ours);
CheckLine CheckVersionResource(const std::vector<RegisteredFile>& ours);
// Nothing for a browser whose channel does not matter or is not known from
// `defaults` (the installation's defaults\pref\channel-prefs.js).
std::optional<CheckLine> CheckUpdateChannel(const BrowserKind& kind, const std::vector<PrefCall>& defaults);
}  // namespace npzhost::doctor
