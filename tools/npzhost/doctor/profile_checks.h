// `npzhost doctor`'s checks of one browser profile: the preferences that
// hide or block the plug-in, and the plug-in cache that may keep an old
// judgement of its file.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/doctor/browser_registrations.h"
#include "tools/npzhost/doctor/doctor_checks.h"
#include "tools/npzhost/doctor/pref_files.h"

namespace npzhost::doctor {

// `calls` in the browser's order of reading; `stateName` is "npzomtri".
CheckLine CheckPreferences(const std::vector<PrefCall>& calls, const std::string& stateName,
                           const std::vector<std::string>& filesRead);
CheckLine CheckPluginCache(const std::wstring& profileFolder, const std::vector<RegisteredFile>& ours);

}  // namespace npzhost::doctor
