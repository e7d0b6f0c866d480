#include "tools/npzhost/doctor/doctor_checks.h"

#include <windows.h>

#include "companion/companion_control.h"
#include "tools/npzhost/common/hresult_text.h"
#include "tools/npzhost/common/registry_value.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/sites/allow_list_registry.h"

namespace npzhost::doctor {

const char kPluginId[] = "@zomtri.example/npzomtri";

namespace {

// Must name the same class as CLSID_CompanionControl, or this lookup and CheckControlCreation
// would report on different controls.
const wchar_t kControlServerKey[] =
    L"CLSID\\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\InprocServer32";
const char kControlClass[] = "{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}";

// "registry HKEY_...\Software\MozillaPlugins\<id>" -> "<id>"; "" for a folder.
std::string PluginIdOf(const std::string& source) {
  static const std::string kKey = "\\MozillaPlugins\\";
  const size_t at = source.find(kKey);
  if (source.compare(0, 9, "registry ") != 0 || at == std::string::npos) return std::string();
  return source.substr(at + kKey.size());
}

// The list that first read the same key as lists[index]: lists[index] itself
// unless an earlier place reached that key too.
const ListedSites* FirstReadOfKey(const std::vector<ListedSites>& lists, size_t index) {
  // An empty realKey means the key's identity is unknown. It matches nothing, so such a place
  // stands for itself and its entries are counted.
  const std::string& key = lists[index].realKey;
  for (size_t i = 0; !key.empty() && i < index; ++i) {
    if (lists[i].realKey == key) return &lists[i];
  }
  return &lists[index];
}

// A single foreign id among the sources decides the result at once, even when another source has
// the expected id. Folder sources have no id and are passed over; they lead to a warning only when
// no registry source is left.
CheckLine CheckPluginId(const cli::Candidate& chosen) {
  std::string registered;
  for (const std::string& source : chosen.sources) {
    const std::string id = PluginIdOf(source);
    if (id.empty()) continue;
    if (id != kPluginId) {
      return {"plug-in id", CheckStatus::Warning,
              "registered as " + id + "; the installer and the docs use " + kPluginId +
                  ", so following both gives two registrations"};
    }
    // Drops the nine characters of "registry ", which PluginIdOf has already found there.
    registered += (registered.empty() ? "" : "; ") + source.substr(9);
  }
  if (registered.empty()) {
    return {"plug-in id", CheckStatus::Warning,
            std::string("found only in a folder; browsers find it through "
                        "Software\\MozillaPlugins\\") + kPluginId};
  }
  return {"plug-in id", CheckStatus::Ok, registered};
}

}  // namespace

const char* StatusName(CheckStatus status) {
  switch (status) {
    case CheckStatus::Ok: return "ok";
    case CheckStatus::Warning: return "warning";
    case CheckStatus::Problem: return "problem";
  }
  return "?";
}

// Relies on CheckStatus being declared from mildest to gravest; a new status has to be placed by
// its gravity.
CheckStatus Worse(CheckStatus a, CheckStatus b) { return a > b ? a : b; }

void Append(std::string* detail, const std::string& part) {
  *detail += (detail->empty() ? "" : "; ") + part;
}

// Without a chosen candidate there is nothing further to check, so the answer is one problem line
// listing the files that were seen. Otherwise there are four lines: plug-in, file, id and
// duplicates.
std::vector<CheckLine> CheckRegistration(const cli::Discovery& discovery,
                                         const std::string& mimeType) {
  const cli::Candidate* chosen = discovery.Chosen();
  if (!chosen) {
    std::string seen;
    for (const cli::Candidate& candidate : discovery.candidates) {
      // Each part starts with "; " because it follows the count, as in "2 files registered; first:
      // ...; second: ...".
      seen += "; " + cli::Utf8(candidate.path) + ": " + cli::DescribeCandidate(candidate);
    }
    return {{"plug-in", CheckStatus::Problem,
             "no registered file serves " + mimeType + " (" +
                 std::to_string(discovery.candidates.size()) + " files registered" + seen +
                 "; npzhost --trace shows every place looked at)"}};
  }
  std::vector<CheckLine> lines;
  lines.push_back({"plug-in", CheckStatus::Ok,
                   cli::Utf8(chosen->path) + " serves " + mimeType +
                       " (MIMEType of its version resource, string table " +
                       chosen->registration.translation +
                       (cli::TranslationNote(chosen->registration).empty()
                            ? std::string()
                            : "; " + cli::TranslationNote(chosen->registration)) +
                       "), found in " + cli::DescribeSources(*chosen)});
  // A candidate is chosen for the type it serves, which does not prove that its file can be
  // loaded, so the file gets a verdict of its own.
  const cli::PeCheck file = cli::CheckPeFile(chosen->path);
  lines.push_back({"plug-in file",
                   file.verdict == cli::PeVerdict::Loadable ? CheckStatus::Ok : CheckStatus::Problem,
                   file.verdict == cli::PeVerdict::Loadable
                       ? std::string(file.arch == cli::PeArch::kX64 ? "a 64-bit x64 DLL"
                                                                      : "a 32-bit x86 DLL")
                       : file.reason});
  lines.push_back(CheckPluginId(*chosen));
  const std::string duplicates = cli::DescribeDuplicates(discovery, mimeType);
  lines.push_back(duplicates.empty()
                      ? CheckLine{"duplicates", CheckStatus::Ok, "one registration serves " + mimeType}
                      : CheckLine{"duplicates", CheckStatus::Warning, duplicates});
  return lines;
}

CheckLine CheckControlClass() {
  const std::string check = "companion control class";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kControlServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return {check, CheckStatus::Problem,
            std::string(kControlClass) +
                (cli::HostArch() == cli::PeArch::kX64
                     ? " is not registered for 64-bit programs (register the control's 64-bit "
                       "build with the 64-bit regsvr32, or install it)"
                     : " is not registered for 32-bit programs (install the real control or "
                       "register it with the 32-bit regsvr32; the packages install the demo "
                       "control only with their DemoControl feature, ADDLOCAL=ALL)")};
  }
  std::wstring server, model;
  const bool named = cli::ReadStringValue(key, nullptr, &server);
  cli::ReadStringValue(key, L"ThreadingModel", &model);
  RegCloseKey(key);
  if (!named) {
    return {check, CheckStatus::Problem,
            std::string(kControlClass) + ": InprocServer32 names no file"};
  }
  const cli::PeCheck file = cli::CheckPeFile(server);
  if (file.verdict != cli::PeVerdict::Loadable) {
    return {check, CheckStatus::Problem, cli::Utf8(server) + ": " + file.reason};
  }
  return {check, CheckStatus::Ok,
          std::string(kControlClass) + " served by " + cli::Utf8(server) + " (ThreadingModel " +
              (model.empty() ? std::string("none") : cli::Utf8(model)) + ")"};
}

// Creation can fail although the registration looks right, for instance when a DLL the control
// depends on is missing.
CheckLine CheckControlCreation() {
  IUnknown* control = nullptr;
  const HRESULT result =
      CoCreateInstance(npz::CLSID_CompanionControl, nullptr, CLSCTX_INPROC_SERVER,
                       npz::IID_ICompanionControl, reinterpret_cast<void**>(&control));
  const bool made = SUCCEEDED(result) && control;
  // Released before returning, so the caller may uninitialise COM right afterwards. Whether it was
  // made is noted beforehand.
  if (control) control->Release();
  const std::string call = "CoCreateInstance(CLSCTX_INPROC_SERVER, ICompanionControl) answered ";
  if (!made) return {"companion control", CheckStatus::Problem, call + cli::HresultSentence(result)};
  return {"companion control", CheckStatus::Ok, call + "S_OK: the plug-in can make its control"};
}

std::vector<ListedSites> ReadAllowLists() {
  std::vector<ListedSites> lists;
  for (const cli::AllowListLocation& location : cli::kPluginPlaces) {
    npz::sites::ListedEntries listed = npz::sites::ListEntries(location);
    // Missing and unreadable lists are kept too, with their result, so that JudgeAllowLists can
    // tell the two apart.
    lists.push_back({location, listed.result, std::move(listed.names), listed.realKey});
  }
  return lists;
}

std::vector<ListedSites> ReadUnseenAllowLists(const std::vector<ListedSites>& pluginLists) {
  std::vector<ListedSites> unseen;
  // Outside WOW64 there is no separate 64-bit view to miss: it is either the process's own or does
  // not exist.
  if (!cli::RunsUnderWow64()) return unseen;
  for (const cli::AllowListLocation& location : cli::kPluginPlaces) {
    npz::sites::ListedEntries listed = npz::sites::ListEntries(location, cli::RegistryView::k64Bit);
    // A system that does not name keys cannot tell one key from two.
    if (listed.result != ERROR_SUCCESS || listed.names.empty() || listed.realKey.empty()) continue;
    bool read = false;
    for (const ListedSites& list : pluginLists) read = read || list.realKey == listed.realKey;
    // Two places can reach one key in this view as well, so the lists collected so far are
    // compared too, and its entries are named once.
    for (const ListedSites& list : unseen) read = read || list.realKey == listed.realKey;
    if (!read) unseen.push_back({location, listed.result, std::move(listed.names), listed.realKey});
  }
  return unseen;
}

namespace {

// "a.test in HKEY_LOCAL_MACHINE\...\AllowedDomains (64-bit view) allows only the 64-bit plug-in: ..."
std::string DescribeUnseen(const std::vector<ListedSites>& unseen) {
  // Stays empty when there are no unseen lists; JudgeAllowLists uses that as its test for whether
  // there is anything to warn about.
  std::string text;
  for (const ListedSites& list : unseen) {
    std::string names;
    for (const std::string& name : list.names) names += (names.empty() ? "" : ", ") + name;
    text += (text.empty() ? "" : "; ") + names + " in " + cli::DisplayPath(list.location) +
            " (64-bit view) " + (list.names.size() == 1 ? "allows" : "allow") +
            " only the 64-bit plug-in: the 32-bit plug-in never opens that key; write "
            "entries in the 32-bit view, which both read (npzhost sites add --machine, or "
            "reg add ... /reg:32)";
  }
  return text;
}

}  // namespace

CheckLine JudgeAllowLists(const std::vector<ListedSites>& lists,
                          const std::vector<ListedSites>& unseen) {
  const std::string check = "allow list";
  const std::string unseenText = DescribeUnseen(unseen);
  std::string listed;
  std::string sameKeys;
  size_t entries = 0;
  for (size_t i = 0; i < lists.size(); ++i) {
    const ListedSites& list = lists[i];
    const std::string where = cli::DisplayPath(list.location);
    // A missing list merely has no entries. Any other failure ends the check, since the entries
    // that count are then unknown.
    if (list.result != ERROR_SUCCESS && list.result != ERROR_FILE_NOT_FOUND) {
      return {check, CheckStatus::Problem,
              where + " cannot be read (" + cli::Win32ErrorText(list.result) + ")"};
    }
    // If places 0 and 2 reach one key holding two names, place 0 adds 2 to the count and place 2
    // adds only a remark, so the line says "2 entries".
    const ListedSites* first = FirstReadOfKey(lists, i);
    if (first != &list) {
      if (!list.names.empty()) {
        sameKeys += "; " + where + " is " + cli::DisplayPath(first->location) +
                    " again (one key, counted once)";
      }
      continue;
    }
    for (const std::string& name : list.names) {
      // One such entry settles the check, whatever other names there are. Only an entry that is
      // exactly "*" counts.
      if (name == "*") {
        return {check, CheckStatus::Warning,
                "\"*\" in " + where + " lets every site call the companion control" +
                    (unseenText.empty() ? "" : "; " + unseenText)};
      }
    }
    if (list.names.empty()) continue;
    // Counts entries, not different sites: a.test in two separate keys makes 2.
    entries += list.names.size();
    std::string names;
    for (const std::string& name : list.names) names += (names.empty() ? "" : ", ") + name;
    listed += (listed.empty() ? "" : "; ") + names + " in " + where;
  }
  listed += sameKeys;
  if (entries == 0) {
    // Entries that only the 64-bit plug-in reads leave the 32-bit one refusing.
    return {check, CheckStatus::Warning,
            std::string("no site is allowed") + (unseenText.empty() ? "" : " for the 32-bit plug-in") +
                ": every page's ciraw, ciraw2 and getHardVersion are refused "
                "(npzhost sites add NAME)" + (unseenText.empty() ? "" : "; " + unseenText)};
  }
  const std::string found = std::to_string(entries) + (entries == 1 ? " entry: " : " entries: ") + listed;
  // Even with entries that work, an unseen list turns ok into a warning, because its sites are
  // still refused by the 32-bit plug-in.
  if (!unseenText.empty()) return {check, CheckStatus::Warning, found + "; " + unseenText};
  return {check, CheckStatus::Ok, found};
}

}  // namespace npzhost::doctor
