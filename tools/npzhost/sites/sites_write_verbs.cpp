// add, remove and import: every name and place is checked before the first
// key is touched, so a refused word leaves the registry as it was.
#include <fstream>
#include <ostream>
#include <sstream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/sites/allow_list_registry.h"
#include "tools/npzhost/sites/location_rules.h"
#include "tools/npzhost/sites/reg_file.h"
#include "tools/npzhost/sites/site_name.h"
#include "tools/npzhost/sites/sites_output.h"
#include "tools/npzhost/sites/sites_verbs.h"
#include "tools/npzhost/sites/wine_redirection.h"

namespace npz::sites {

namespace {

using npzhost::cli::kExitFailed;
using npzhost::cli::kExitOk;
using npzhost::cli::kExitUsage;
using npzhost::cli::RunsUnderWow64;
using npzhost::cli::Win32ErrorText;

struct Edit {
  AllowListLocation location;
  std::string given;  // as typed or as found in the file
  SiteNameVerdict verdict;
  bool remove = false;
  std::string source;  // "line N: " for an import
};

void PrintRefusal(const Edit& edit, const std::string& verb, const std::string& why, bool json,
                  std::ostream& out, std::ostream& err) {
  if (json) {
    WriteJsonLine(out, {{"verb", verb}, {"name", edit.given}, {"result", "refused"}, {"why", why}});
  } else {
    WriteRefusal(err, verb, edit.source + "\"" + edit.given + "\"", why);
  }
}

// Prints every refusal; true when there was none.
bool AllAccepted(const std::vector<Edit>& edits, const std::string& verb, bool json,
                 std::ostream& out, std::ostream& err) {
  bool accepted = true;
  for (const Edit& edit : edits) {
    std::string why = edit.verdict.refusal;
    if (why.empty()) why = LocationRefusal(edit.location, true);
    if (why.empty()) continue;
    PrintRefusal(edit, verb, why, json, out, err);
    accepted = false;
  }
  return accepted;
}

// Under Wine, removing the last entry below HKCU\Software\Wow6432Node is the
// moment to take the redirecting key away again.
void UndoWineRedirection(const Edit& edit, std::ostream& out) {
  if (edit.location.machine || !edit.location.wow64 || !RunningUnderWine()) return;
  if (PruneEmptyCurrentUserWow64Node()) {
    out << "removed the empty HKEY_CURRENT_USER\\Software\\Wow6432Node: Wine no longer "
           "redirects HKEY_CURRENT_USER\\Software for 32-bit programs\n";
  } else if (CurrentUserWow64NodeExists()) {
    out << "warning: HKEY_CURRENT_USER\\Software\\Wow6432Node still holds other keys; "
        << WineRedirectionWarning()
        << " (remove it with: wine reg delete HKCU\\Software\\Wow6432Node /reg:64 /f)\n";
  }
}

int ApplyAdd(const Edit& edit, bool json, std::ostream& out, std::ostream& err) {
  bool created = false;
  const std::string& entry = edit.verdict.entry;
  const LONG result = AddEntry(edit.location, entry, &created);
  if (result != ERROR_SUCCESS) {
    err << "npzhost sites: cannot add " << entry << " to " << DisplayPlace(edit.location) << ": "
        << Win32ErrorText(result) << "\n";
    return kExitFailed;
  }
  if (json) {
    WriteJsonLine(out, {{"verb", "add"}, {"name", edit.given}, {"entry", entry},
                        {"result", created ? "added" : "already listed"},
                        {"place", PlaceJson(edit.location)},
                        {"notes", edit.verdict.notes}, {"warnings", edit.verdict.warnings}});
    return kExitOk;
  }
  out << (created ? "added " : "already listed: ") << entry << " in "
      << DisplayPlace(edit.location) << "\n";
  for (const std::string& note : edit.verdict.notes) out << "note: " << note << "\n";
  for (const std::string& warning : edit.verdict.warnings) out << "warning: " << warning << "\n";
  return kExitOk;
}

int ApplyRemove(const Edit& edit, bool json, std::ostream& out, std::ostream& err) {
  const std::string& entry = edit.verdict.entry;
  // Under Wine a 32-bit program reaches the literal HKCU\Software\Wow6432Node
  // only through the 64-bit view once it redirects there.
  const bool literalWow64Node = !edit.location.machine && edit.location.wow64 && RunningUnderWine();
  const std::optional<RegistryView> view =
      literalWow64Node ? std::optional(RegistryView::k64Bit) : std::nullopt;
  const LONG result = RemoveEntry(edit.location, entry, view);
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    err << "npzhost sites: cannot remove " << entry << " from " << DisplayPlace(edit.location)
        << ": " << Win32ErrorText(result) << "\n";
    return kExitFailed;
  }
  const bool listed = result == ERROR_SUCCESS;
  if (json) {
    WriteJsonLine(out, {{"verb", "remove"}, {"name", edit.given}, {"entry", entry},
                        {"result", listed ? "removed" : "not listed"},
                        {"place", PlaceJson(edit.location)}});
  } else if (listed) {
    out << "removed " << entry << " from " << DisplayPlace(edit.location) << "\n";
  } else {
    err << entry << " is not listed in " << DisplayPlace(edit.location) << "\n";
  }
  if (listed) UndoWineRedirection(edit, out);
  return listed ? kExitOk : kExitFailed;
}

int ApplyAll(const std::vector<Edit>& edits, bool json, std::ostream& out, std::ostream& err) {
  int status = kExitOk;
  for (const Edit& edit : edits) {
    const int one = edit.remove ? ApplyRemove(edit, json, out, err) : ApplyAdd(edit, json, out, err);
    if (one != kExitOk) status = one;
  }
  return status;
}

std::vector<Edit> EditsOfNames(const SitesOptions& options, bool remove) {
  std::vector<Edit> edits;
  for (const std::string& name : options.names) {
    edits.push_back({options.location, name, CheckSiteName(name), remove, ""});
  }
  return edits;
}

}  // namespace

int AddSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  const std::vector<Edit> edits = EditsOfNames(options, false);
  if (!AllAccepted(edits, "add", options.json, out, err)) return kExitUsage;
  return ApplyAll(edits, options.json, out, err);
}

int RemoveSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  const std::vector<Edit> edits = EditsOfNames(options, true);
  // Removing below HKCU\Software\Wow6432Node stays allowed under Wine: it is the way back.
  for (const Edit& edit : edits) {
    if (edit.verdict.refusal.empty()) continue;
    PrintRefusal(edit, "remove", edit.verdict.refusal, options.json, out, err);
    return kExitUsage;
  }
  const std::string placeRefusal = LocationRefusal(options.location, false);
  if (!placeRefusal.empty()) {
    WriteRefusal(err, "remove", DisplayPath(options.location), placeRefusal);
    return kExitUsage;
  }
  return ApplyAll(edits, options.json, out, err);
}

int ImportSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  std::ifstream file(options.file, std::ios::binary);
  if (!file) {
    err << "npzhost sites import: cannot read " << options.file << "\n";
    return kExitFailed;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  const ParsedRegFile parsed = ParseRegFile(bytes.str());
  if (!parsed.error.empty()) {
    WriteRefusal(err, "import", options.file, parsed.error);
    return kExitUsage;
  }
  std::vector<Edit> edits;
  for (const RegFileEntry& entry : parsed.entries) {
    AllowListLocation location = entry.location;
    if (IsSecondPlaceAgain(location, RunsUnderWow64())) location.wow64 = false;
    edits.push_back({location, entry.name, CheckSiteName(entry.name), entry.remove,
                     "line " + std::to_string(entry.line) + ": "});
    if (entry.location.machine && !entry.location.wow64 && RunsUnderWow64() && !options.json) {
      out << "note: line " << entry.line << ": a 64-bit regedit, reg import or group-policy "
          << "client would write this key in the 64-bit view, which the 32-bit plug-in never reads; "
          << "npzhost writes it in the 32-bit view (for deployment, name "
          << DisplayPath(AllowListLocation{true, true}) << ", as npzhost sites export does)\n";
    }
  }
  if (!AllAccepted(edits, "import", options.json, out, err)) return kExitUsage;
  if (parsed.ignoredValues && !options.json) {
    out << "note: " << parsed.ignoredValues
        << " value line(s) ignored: the plug-in reads no value of an entry\n";
  }
  return ApplyAll(edits, options.json, out, err);
}

}  // namespace npz::sites
