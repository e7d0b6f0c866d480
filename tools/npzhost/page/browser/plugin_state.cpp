/*
 * Settles on allow, ask or block for the plug-in elements, together with the reason, by going
 * through the sources in order of precedence and stopping at the first that answers. A separate
 * check tells whether a folder looks like a browser profile; choosing the state does not repeat
 * it.
 */
#include "tools/npzhost/page/browser/plugin_state.h"

#include <windows.h>

#include <vector>

#include "tools/npzhost/common/folder_check.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/doctor/browser_registrations.h"
#include "tools/npzhost/doctor/pref_files.h"

namespace npzhost::page {

namespace {

// A folder that happens to be named prefs.js does not count, nor does a path whose attributes
// cannot be read.
bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string CheckProfileFolder(const std::string& folder) {
  const std::string notFolder = cli::NotAFolder(folder);
  if (!notFolder.empty()) return notFolder;
  const std::wstring wide = cli::Wide(folder);
  // Either file alone is enough; only a folder with neither is turned down.
  if (!IsFile(wide + L"\\prefs.js") && !IsFile(wide + L"\\user.js")) {
    return "no prefs.js or user.js in '" + folder + "': not a browser profile";
  }
  return "";
}

PluginStateChoice ChoosePluginState(const std::string& given, const std::string& profileFolder,
                                    const std::wstring& pluginFile) {
  if (!given.empty()) return {given, "--plugin-state " + given};
  if (profileFolder.empty()) return {"allow", "the runner's default"};
  // Without a plug-in found, the state of the file the product ships as.
  const std::string name = doctor::NiceFileName(
      pluginFile.empty() ? std::wstring(L"npzomtri.dll") : doctor::FileNameOf(pluginFile));
  std::vector<std::string> read;
  const std::vector<doctor::PrefCall> calls = doctor::ReadProfilePrefs(cli::Wide(profileFolder), &read);
  // A value other than 0, 1 or 2 is passed over, as the browsers pass it over.
  for (const std::string& pref : {"plugin.state." + name, std::string("plugin.default.state")}) {
    const doctor::PrefValue value = doctor::Resolve(calls, pref);
    // The plug-in's own preference comes before the default one, and an unusable value falls
    // through to it: 7 for the plug-in and 1 as the default give ask.
    if (!value.set || (value.value != "0" && value.value != "1" && value.value != "2")) continue;
    const std::string why = pref + " " + value.value + " in " + value.file;
    return {value.value == "0" ? "block" : value.value == "1" ? "ask" : "allow", why};
  }
  return {"allow", "--profile sets neither plugin.state." + name +
                       " nor plugin.default.state to 0, 1 or 2: the runner's default"};
}

}  // namespace npzhost::page
