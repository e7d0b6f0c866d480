// `npzhost doctor`'s checks: is the plug-in registered as a browser finds it,
// is its companion control registered and loadable, and does the allow list
// let any site in. Each check gives one line: ok, warning or problem.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/common/allow_list_location.h"

namespace npzhost::doctor {

// The plug-in id every registration uses: Software\MozillaPlugins\<id>.
extern const char kPluginId[];

enum class CheckStatus { Ok, Warning, Problem };

struct CheckLine {
  std::string check;  // "plug-in", "plug-in id", ...
  CheckStatus status;
  std::string detail;
  std::string browser = std::string();  // "Pale Moon" for a browser's checks
  std::string profile = std::string();  // the profile's name for a profile's checks
};

// "ok", "warning", "problem"
const char* StatusName(CheckStatus status);
// The graver of two statuses.
CheckStatus Worse(CheckStatus a, CheckStatus b);
// Adds `part` to a detail, "; " between parts.
void Append(std::string* detail, const std::string& part);

// The registration a browser would use for the type: found, its file a
// 32-bit DLL, registered under kPluginId, and alone.
std::vector<CheckLine> CheckRegistration(const cli::Discovery& discovery,
                                         const std::string& mimeType);

// The control's InprocServer32 in the 32-bit view of HKEY_CLASSES_ROOT, and
// its file.
CheckLine CheckControlClass();
// CoCreateInstance with CLSCTX_INPROC_SERVER and the control's interface,
// as the plug-in makes it. Needs COM initialised on the calling thread.
CheckLine CheckControlCreation();

struct ListedSites {
  cli::AllowListLocation location;
  LONG result;  // of reading the list; ERROR_FILE_NOT_FOUND: no list there
  std::vector<std::string> names;
  std::string realKey;  // the registry's name of the key read, when it gave one
};

// Both roots in both hives, as the plug-in sees them, in its order.
std::vector<ListedSites> ReadAllowLists();
// The lists with entries that the plug-in never opens: each root of each
// hive in the 64-bit view whose key is none of the plug-in's places (on
// 64-bit Windows, HKEY_LOCAL_MACHINE\Software\Microsoft\... as a 64-bit
// program writes it). `location` names the root; `realKey` the key.
std::vector<ListedSites> ReadUnseenAllowLists(const std::vector<ListedSites>& pluginLists);
// No entry anywhere, or a "*" that lets every site in, is a warning; a list
// that cannot be read is a problem. A key that two places reach (on 64-bit
// Windows the machine's second root is its first) counts once. Entries of
// `unseen` lists (the 64-bit view, which only the 64-bit plug-in opens) allow
// nothing for the 32-bit plug-in, and are named in a warning.
CheckLine JudgeAllowLists(const std::vector<ListedSites>& lists,
                          const std::vector<ListedSites>& unseen = {});

}  // namespace npzhost::doctor
