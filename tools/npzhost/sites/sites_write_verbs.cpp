// add, remove and import: every name and place is checked before the first
// key is touched, so a refused word leaves the registry as it was.
#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/host_name_shape.h"
#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/whole_file.h"
#include "tools/npzhost/sites/allow_list_registry.h"
#include "tools/npzhost/sites/location_rules.h"
#include "tools/npzhost/sites/reg_file.h"
#include "tools/npzhost/sites/shell_expansion.h"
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

// Turns each name given to add or remove, and each key found in an imported file, into one Edit,
// then works in two passes. AllAccepted judges the whole list and reports the refusals; only if
// there are none does ApplyAll change the registry, one Edit at a time and in list order. The
// verdict is computed once, when the Edit is built: its entry is what gets written or removed,
// while given serves only to name the edit in the output. One SitesReport per command carries the
// verb, the choice of JSON or text, and both streams through these steps.
struct Edit {
  AllowListLocation location;
  std::string given;  // as typed or as found in the file
  SiteNameVerdict verdict;
  bool remove = false;
  std::string file;  // for an import: the file and line the edit comes from
  int line = 0;
};

// How a refused edit is named: "\"a..b\"", or "FILE line 3: \"a..b\"".
std::string WhatOf(const Edit& edit) {
  const std::string name = "\"" + edit.given + "\"";
  return edit.file.empty() ? name : edit.file + " line " + std::to_string(edit.line) + ": " + name;
}

// The JSON counterpart of WhatOf. The object keeps insertion order, so file and line come before
// name, and both are left out for a name typed on the command line.
nlohmann::ordered_json MembersOf(const Edit& edit) {
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  if (!edit.file.empty()) {
    members["file"] = edit.file;
    members["line"] = edit.line;
  }
  members["name"] = edit.given;
  return members;
}

// The name's refusal with the command that would do what was meant.
std::string NameRefusal(const Edit& edit, const std::string& verb) {
  const npzhost::cli::NotAHostName refusal{edit.verdict.refusal, edit.verdict.suggestion};
  // For an import the verb is "import", which takes a file and not a name, so a suggested command
  // would be of no use; the corrected key name is given instead.
  if (!edit.file.empty()) return WithSuggestion(refusal, "the key name would be");
  return WithSuggestion(refusal, "npzhost sites " + verb, PlaceFlags(edit.location));
}

// Reports every refusal; true when there was none.
bool AllAccepted(const std::vector<Edit>& edits, SitesReport& report) {
  bool accepted = true;
  for (const Edit& edit : edits) {
    std::string why;
    // The name is judged first and the place only if the name passed, so an edit gets at most one
    // refusal. The loop does not stop at the first one.
    if (!edit.verdict.refusal.empty()) why = NameRefusal(edit, report.Verb());
    // Removals skip this place check. RemoveSites asks LocationRefusal itself, once for the
    // command, with false in place of true.
    if (why.empty() && !edit.remove) why = LocationRefusal(edit.location, true);
    if (why.empty()) continue;
    report.Refusal(WhatOf(edit), why, MembersOf(edit));
    accepted = false;
  }
  return accepted;
}

// Under Wine, removing the last entry below HKCU\Software\Wow6432Node is the
// moment to take the redirecting key away again.
void UndoWineRedirection(const Edit& edit, SitesReport& report) {
  if (edit.location.machine || !edit.location.wow64 || !RunningUnderWine()) return;
  // Success means the redirecting key is gone. Otherwise its existence decides: still there gives
  // the warning, while a key that is not there at all is passed over in silence.
  if (PruneEmptyCurrentUserWow64Node()) {
    report.Note("removed the empty HKEY_CURRENT_USER\\Software\\Wow6432Node: Wine no longer "
                "redirects HKEY_CURRENT_USER\\Software for 32-bit programs");
  } else if (CurrentUserWow64NodeExists()) {
    report.Warning("HKEY_CURRENT_USER\\Software\\Wow6432Node still holds other keys; " +
                   WineRedirectionWarning() +
                   " (remove it with: wine reg delete HKCU\\Software\\Wow6432Node /reg:64 /f)");
  }
}

// An entry that is already there counts as success: created stays false, the result reads "already
// listed" and the exit code is still 0.
int ApplyAdd(const Edit& edit, SitesReport& report) {
  bool created = false;
  const LONG result = AddEntry(edit.location, edit.verdict.entry, &created);
  if (result != ERROR_SUCCESS) {
    report.Failure("cannot add " + edit.verdict.entry + " to " + DisplayPlace(edit.location) +
                   ": " + Win32ErrorText(result));
    return kExitFailed;
  }
  // A key already there is named as the registry stores it (names compare without case).
  const std::string entry =
      created ? edit.verdict.entry : StoredEntryName(edit.location, edit.verdict.entry);
  // The JSON line carries the verdict's notes and warnings itself, so this branch returns before
  // the text form would print them separately.
  if (report.Json()) {
    // One line per edit, named by what it did, also when an import made it.
    WriteJsonLine(report.Out(), {{"verb", "add"}, {"name", edit.given}, {"entry", entry},
                 {"result", created ? "added" : "already listed"},
                 {"place", PlaceJson(edit.location)},
                 {"notes", edit.verdict.notes}, {"warnings", edit.verdict.warnings}});
    return kExitOk;
  }
  report.Out() << (created ? "added " : "already listed: ") << Escaped(entry) << " in "
               << DisplayPlace(edit.location) << "\n";
  for (const std::string& note : edit.verdict.notes) report.Note(note);
  for (const std::string& warning : edit.verdict.warnings) report.Warning(warning);
  return kExitOk;
}

// Where else the entry is, with the command that removes it there.
nlohmann::ordered_json ListedElsewhere(const Edit& edit) {
  // Called only after a removal found nothing, so that the answer can point to the places where
  // the name does exist.
  nlohmann::ordered_json found = nlohmann::ordered_json::array();
  const std::string& entry = edit.verdict.entry;
  for (const AllowListLocation& place : npzhost::cli::kPluginPlaces) {
    // Machine and wow64 together identify a place; the one just tried is skipped.
    if (place.machine == edit.location.machine && place.wow64 == edit.location.wow64) continue;
    // In a 32-bit process on 64-bit Windows two places can be the same key. Without this test the
    // entry would be reported twice for one key.
    if (IsSecondPlaceAgain(place, RunsUnderWow64()) || !EntryExists(place, entry)) continue;
    found.push_back({{"place", PlaceJson(place)},
                     {"command", "npzhost sites remove " + entry + PlaceFlags(place)}});
  }
  // The loop cannot see this key from a 32-bit process, whose HKEY_LOCAL_MACHINE\Software is the
  // 32-bit view, so the 64-bit view is asked for by name. The command offered is reg delete with
  // /reg:64, since npzhost sites remove would look in the 32-bit view again.
  if (RunsUnderWow64() && EntryExists({true, false}, entry, RegistryView::k64Bit)) {
    const std::string key = DisplayPath(AllowListLocation{true, false}) + "\\" + entry;
    found.push_back({{"place", {{"key", DisplayPath(AllowListLocation{true, false}) +
                                            " (64-bit view, never read by the plug-in)"}}},
                     {"command", "reg delete \"" + key + "\" /reg:64 /f"}});
  }
  return found;
}

int ApplyRemove(const Edit& edit, SitesReport& report) {
  const std::string& entry = edit.verdict.entry;
  // Under Wine a 32-bit program reaches the literal HKCU\Software\Wow6432Node
  // only through the 64-bit view once it redirects there.
  const bool literalWow64Node = !edit.location.machine && edit.location.wow64 && RunningUnderWine();
  // An empty view leaves the choice to RemoveEntry's default for the place.
  const std::optional<RegistryView> view =
      literalWow64Node ? std::optional(RegistryView::k64Bit) : std::nullopt;
  const LONG result = RemoveEntry(edit.location, entry, view);
  // A missing key is no failure of the registry: it goes on to the "not listed" answer below,
  // though the exit code is 1 in both cases.
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    report.Failure("cannot remove " + entry + " from " + DisplayPlace(edit.location) + ": " +
                   Win32ErrorText(result));
    return kExitFailed;
  }
  const bool listed = result == ERROR_SUCCESS;
  const nlohmann::ordered_json elsewhere = listed ? nlohmann::ordered_json::array()
                                                  : ListedElsewhere(edit);
  if (report.Json()) {
    nlohmann::ordered_json line = {{"verb", "remove"}, {"name", edit.given}, {"entry", entry},
                                   {"result", listed ? "removed" : "not listed"},
                                   {"place", PlaceJson(edit.location)}};
    // Present whenever the entry was not listed, as an empty array if no other place has it.
    if (!listed) line["listed_in"] = elsewhere;
    WriteJsonLine(report.Out(), line);
  } else if (listed) {
    report.Out() << "removed " << Escaped(entry) << " from " << DisplayPlace(edit.location)
                 << "\n";
  } else {
    std::string text = entry + " is not listed in " + DisplayPlace(edit.location);
    // Each item must have a string under place.key, or get would throw; the item ListedElsewhere
    // builds by hand for the 64-bit view has just that member.
    for (const auto& other : elsewhere) {
      text += "; it is listed in " + other["place"]["key"].get<std::string>() +
              ", removed by: " + other["command"].get<std::string>();
    }
    report.Err() << Escaped(text) << "\n";
  }
  // Runs after the result is printed, and only for a real removal, as only that can have emptied
  // the redirecting key.
  if (listed) UndoWineRedirection(edit, report);
  return listed ? kExitOk : kExitFailed;
}

// A failing edit neither stops the later ones nor undoes the earlier ones. With three names of
// which the second fails, the first and third are still applied and the exit code is 1. An empty
// list gives 0.
int ApplyAll(const std::vector<Edit>& edits, SitesReport& report) {
  int status = kExitOk;
  for (const Edit& edit : edits) {
    const int one = edit.remove ? ApplyRemove(edit, report) : ApplyAdd(edit, report);
    if (one != kExitOk) status = one;
  }
  return status;
}

// Names that a shell made of an unquoted * are refused as one: none of them
// was meant. True when they are.
bool RefusedAsShellExpansion(const SitesOptions& options, SitesReport& report) {
  // Both callers test this before judging single names, so an expanded * gets one refusal and not
  // one for each file.
  if (!LooksLikeShellExpansion(options.names)) return false;
  std::string listed;
  // The text shows at most four names: for six files a to f it reads "a b c d ..." after "6
  // names". The JSON members carry the full list.
  for (size_t i = 0; i < options.names.size() && i < 4; ++i) listed += (i ? " " : "") + options.names[i];
  if (options.names.size() > 4) listed += " ...";
  report.Refusal(std::to_string(options.names.size()) + " names",
                 "they are the names of the files in the current folder (" + listed +
                     "), as a Unix shell expands an unquoted *; for every site quote it: "
                     "npzhost sites " + report.Verb() + " '*'" + PlaceFlags(options.location),
                 {{"names", options.names}});
  return true;
}

// Keeps the order and any duplicates. A name given twice to add is reported as already listed the
// second time.
std::vector<Edit> EditsOfNames(const SitesOptions& options, bool remove) {
  std::vector<Edit> edits;
  for (const std::string& name : options.names) {
    edits.push_back({options.location, name,
                     remove ? CheckNameToRemove(name) : CheckSiteName(name), remove, "", 0});
  }
  return edits;
}

}  // namespace

int AddSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  SitesReport report("add", options.json, out, err);
  if (RefusedAsShellExpansion(options, report)) return kExitUsage;
  const std::vector<Edit> edits = EditsOfNames(options, false);
  if (!AllAccepted(edits, report)) return kExitUsage;
  return ApplyAll(edits, report);
}

int RemoveSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  SitesReport report("remove", options.json, out, err);
  if (RefusedAsShellExpansion(options, report)) return kExitUsage;
  const std::vector<Edit> edits = EditsOfNames(options, true);
  // Removing below HKCU\Software\Wow6432Node stays allowed under Wine: it is the way back.
  if (!AllAccepted(edits, report)) return kExitUsage;
  // All names share one place, so it is judged once here; false asks about removing, not adding.
  const std::string placeRefusal = LocationRefusal(options.location, false);
  if (!placeRefusal.empty()) {
    report.Refusal(DisplayPath(options.location), placeRefusal);
    return kExitUsage;
  }
  return ApplyAll(edits, report);
}

int ImportSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  SitesReport report("import", options.json, out, err);
  std::string bytes;
  // An unreadable file exits with 1, unlike a refused line in it, which exits with 2.
  const LONG read = npzhost::cli::ReadWholeFile(npzhost::cli::Wide(options.file), &bytes);
  if (read != ERROR_SUCCESS) {
    report.Failure("cannot read " + options.file + ": " + Win32ErrorText(read));
    return kExitFailed;
  }
  const ParsedRegFile parsed = ParseRegFile(bytes);
  // Errors are reported without returning, so that the entries that did parse are still judged
  // below.
  for (const RegFileError& error : parsed.errors) {
    nlohmann::ordered_json members = {{"file", options.file}};
    std::string what = options.file;
    if (error.line) {
      members["line"] = error.line;
      what += " line " + std::to_string(error.line);
    }
    report.Refusal(what, error.why, members);
  }
  std::vector<Edit> edits;
  // Held back until everything is accepted; a refused import does not announce how its keys would
  // have been written.
  std::vector<std::string> notes;
  for (const RegFileEntry& entry : parsed.entries) {
    AllowListLocation location = entry.location;
    // Folds the second name of the same key into the first, so that the edit names the place one
    // way. Only the copy changes.
    if (IsSecondPlaceAgain(location, RunsUnderWow64())) location.wow64 = false;
    edits.push_back({location, entry.name,
                     entry.remove ? CheckNameToRemove(entry.name) : CheckSiteName(entry.name),
                     entry.remove, options.file, entry.line});
    // Tests the location as the file wrote it, not the folded copy: a key written with Wow6432Node
    // already means the 32-bit view and needs no note.
    if (entry.location.machine && !entry.location.wow64 && RunsUnderWow64()) {
      notes.push_back(options.file + " line " + std::to_string(entry.line) +
                      ": a 64-bit regedit, reg import or group-policy client would write this "
                      "key in the 64-bit view, which the 32-bit plug-in never reads; npzhost writes it "
                      "in the 32-bit view (for deployment, name " +
                      DisplayPath(AllowListLocation{true, true}) + ", as npzhost sites export does)");
    }
  }
  // The names of the lines read are judged too: one pass names every refused line.
  if (!AllAccepted(edits, report) || !parsed.errors.empty()) return kExitUsage;
  for (const std::string& note : notes) report.Note(note);
  if (parsed.ignoredValues) {
    report.Note(std::to_string(parsed.ignoredValues) +
                " value line(s) ignored: the plug-in reads no value of an entry");
  }
  // Edits follow the order of the file, which matters when it removes a key and then adds it
  // again: the entry ends up listed.
  return ApplyAll(edits, report);
}

}  // namespace npz::sites
