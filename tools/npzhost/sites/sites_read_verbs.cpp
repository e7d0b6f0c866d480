// list, check and export: they read the registry and never write to it
// (export writes only its file).
#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/common/host_name_shape.h"
#include "tools/npzhost/common/json_line.h"
#include "tools/npzhost/common/text_escape.h"
#include "tools/npzhost/common/skipped_levels.h"
#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/whole_file.h"
#include "tools/npzhost/sites/allow_list_registry.h"
#include "tools/npzhost/sites/location_rules.h"
#include "tools/npzhost/sites/reg_file.h"
#include "tools/npzhost/sites/site_check.h"
#include "tools/npzhost/sites/sites_output.h"
#include "tools/npzhost/sites/sites_verbs.h"
#include "tools/npzhost/sites/wine_redirection.h"

namespace npz::sites {

namespace {

using npzhost::cli::kExitFailed;
using npzhost::cli::kExitOk;
using npzhost::cli::kExitUsage;
using npzhost::cli::kPluginPlaces;
using npzhost::cli::RunsUnderWow64;
using npzhost::cli::Win32ErrorText;

// On stderr in text: it is about the machine, not part of the listing.
void WarnAboutWineRedirection(SitesReport& report) {
  if (!RunningUnderWine() || !CurrentUserWow64NodeExists()) return;
  report.Warning("HKEY_CURRENT_USER\\Software\\Wow6432Node exists; " + WineRedirectionWarning(),
                 true);
}

int ListOne(const SitesOptions& options, SitesReport& report) {
  std::ostream& out = report.Out();
  const std::string place = DisplayPlace(options.location);
  const ListedEntries listed = ListEntries(options.location);
  if (listed.result != ERROR_SUCCESS && listed.result != ERROR_FILE_NOT_FOUND) {
    report.Failure("cannot read " + place + ": " + Win32ErrorText(listed.result));
    return kExitFailed;
  }
  if (options.json) {
    WriteJsonLine(out, {{"place", PlaceJson(options.location)},
                        {"exists", listed.result == ERROR_SUCCESS},
                        {"entries", listed.names}});
    return kExitOk;
  }
  // The messages hold a backslash, so no line of them can be mistaken for an entry.
  if (listed.result == ERROR_FILE_NOT_FOUND) {
    out << "no allow list at " << place << "\n";
  } else if (listed.names.empty()) {
    out << "the allow list at " << place << " is empty\n";
  }
  for (const std::string& name : listed.names) out << Escaped(name) << "\n";
  return kExitOk;
}

// One real key, however many of the eight paths reach it.
struct ListedKey {
  std::string realKey;
  std::vector<std::string> paths;  // "HKEY_...\...\AllowedDomains (64-bit view)"
  std::vector<std::string> names;
  int pluginPlace = 0;  // 1 to 4 when the plug-in opens it, else 0
};

// Every hive, root and view, each real key once; which of them the plug-in opens.
int ReadAllKeys(std::vector<ListedKey>* keys, std::vector<std::string>* absent,
                SitesReport& report) {
  std::vector<std::string> pluginKeys;
  for (const AllowListLocation& place : kPluginPlaces) {
    pluginKeys.push_back(ListEntries(place).realKey);
  }
  int status = kExitOk;
  for (const AllowListLocation& place : kPluginPlaces) {
    for (RegistryView view : {RegistryView::k32Bit, RegistryView::k64Bit}) {
      const std::string path = DisplayPath(place) + " (" + ViewName(view) + " view)";
      const ListedEntries listed = ListEntries(place, view);
      if (listed.result == ERROR_FILE_NOT_FOUND) {
        absent->push_back(path);
        continue;
      }
      if (listed.result != ERROR_SUCCESS) {
        report.Failure("cannot read " + path + ": " + Win32ErrorText(listed.result));
        status = kExitFailed;
        continue;
      }
      // A system that does not name keys gets one key per path.
      const std::string identity = listed.realKey.empty() ? path : listed.realKey;
      ListedKey* key = nullptr;
      for (ListedKey& known : *keys) {
        if (known.realKey == identity) key = &known;
      }
      if (!key) {
        keys->push_back({identity, {}, listed.names, 0});
        key = &keys->back();
        for (size_t i = 0; i < pluginKeys.size(); ++i) {
          if (!key->pluginPlace && pluginKeys[i] == listed.realKey) {
            key->pluginPlace = static_cast<int>(i) + 1;
          }
        }
      }
      key->paths.push_back(path);
    }
  }
  return status;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

int ListAll(const SitesOptions& options, SitesReport& report) {
  std::ostream& out = report.Out();
  std::vector<ListedKey> keys;
  std::vector<std::string> absent;
  const int status = ReadAllKeys(&keys, &absent, report);
  WarnAboutWineRedirection(report);
  for (const ListedKey& key : keys) {
    // After the key's line or entries, in text and JSON alike.
    const auto warnIfUnseen = [&key, &report] {
      if (key.pluginPlace || key.names.empty()) return;
      report.Warning("the 32-bit plug-in never opens " + key.paths.front() + ": its " +
                     std::to_string(key.names.size()) +
                     (key.names.size() == 1 ? " entry allows" : " entries allow") +
                     " only the 64-bit plug-in; write them in the 32-bit view, which both read "
                     "(npzhost sites add --machine, or reg add ... /reg:32)");
    };
    if (options.json) {
      WriteJsonLine(out, {{"paths", key.paths}, {"real_key", key.realKey},
                          {"plugin_place", key.pluginPlace}, {"entries", key.names}});
      warnIfUnseen();
      continue;
    }
    out << Joined(key.paths, " = ") << ": "
        << (key.pluginPlace ? "place " + std::to_string(key.pluginPlace) + " of the plug-in"
                            : std::string("never read by the 32-bit plug-in"))
        << "\n";
    for (const std::string& name : key.names) out << "  " << Escaped(name) << "\n";
    warnIfUnseen();
  }
  if (options.json) {
    if (!absent.empty()) WriteJsonLine(out, {{"absent", absent}});
  } else {
    for (const std::string& path : absent) out << "no allow list at " << path << "\n";
  }
  return status;
}

// Entries of the 64-bit view of HKLM that would have allowed the host, had
// the plug-in been able to see them. A skipped level is not looked for here
// either: it could not allow, and a key path too long to count must never
// reach the registry.
std::vector<std::string> UnseenEntries(const SiteCheck& check) {
  std::vector<std::string> unseen;
  if (!RunsUnderWow64()) return unseen;
  for (size_t i = check.skippedLevels; i <= check.levels.size(); ++i) {
    const std::string name = i < check.levels.size() ? check.Level(i) : std::string("*");
    if (!name.empty() && EntryExists({true, false}, name, RegistryView::k64Bit)) {
      unseen.push_back(name);
    }
  }
  return unseen;
}

std::string Quoted(const std::string& text) {
  return "\"" + npzhost::cli::EscapeText(text) + "\"";
}

// The key a place reaches for the 64-bit plug-in, which no view redirects:
// HKLM's first root in the 64-bit view, its Wow6432Node root in the 32-bit one.
npzhost::cli::RegistryView ViewForX64(const AllowListLocation& location) {
  return npzhost::cli::ReachedBy(HiveOf(location), RootKeyPath(location), false, true).view;
}

std::string DisplayPlaceForX64(const AllowListLocation& location) {
  const std::string path = npzhost::cli::DisplayPath(location);
  const npzhost::cli::RegistryView view = ViewForX64(location);
  if (view == npzhost::cli::RegistryView::kShared) return path;
  return path + " (" + ViewName(view) + " view)";
}

// The walk of the plug-in of one architecture: the 32-bit one opens without
// a view flag as the plug-in does; the 64-bit one in the 64-bit view, where
// each path reaches itself.
SiteCheck WalkFor(const std::string& host, bool sixtyFourBit) {
  return WalkAllowList(host, [sixtyFourBit](const AllowListLocation& place,
                                            const std::string& name) {
    return sixtyFourBit ? EntryExists(place, name, RegistryView::k64Bit) : EntryExists(place, name);
  });
}

// The allowing entry as the registry stores it, or empty.
std::string EntryOf(const SiteCheck& check) {
  if (!check.allowed) return std::string();
  return StoredEntryName(check.opens.back().location, check.Name(check.opens.back()));
}

std::string AnswerLine(const std::string& host, const SiteCheck& check, bool sixtyFourBit) {
  const std::string opens = std::to_string(check.opens.size()) + " registry opens";
  if (!check.allowed) {
    return "not allowed: no allow-list entry for " + Quoted(host) +
           ", its parent domains or \"*\" in the four places (" + opens + ", none found)";
  }
  const CheckedOpen& found = check.opens.back();
  const size_t place = (check.opens.size() - 1) % 4 + 1;
  return "allowed: " + Quoted(host) + " by the entry " + Quoted(EntryOf(check)) + " in " +
         (sixtyFourBit ? DisplayPlaceForX64(found.location) : DisplayPlace(found.location)) +
         " (place " + std::to_string(place) + " of 4; " + opens + ")";
}

bool SameAnswer(const SiteCheck& a, const SiteCheck& b) {
  return a.allowed == b.allowed &&
         (!a.allowed || a.Name(a.opens.back()) == b.Name(b.opens.back()));
}

// Where the 64-bit plug-in found an entry: its own view, and the key it names.
nlohmann::ordered_json PlaceJsonForX64(const AllowListLocation& location) {
  nlohmann::ordered_json place = PlaceJson(location);
  place["view"] = ViewName(ViewForX64(location));
  place["key"] = DisplayPlaceForX64(location);
  return place;
}

std::string UnseenEntryWarning(const std::string& name) {
  return DisplayPath(AllowListLocation{true, false}) + "\\" + name +
         " exists in the 64-bit view, which the 32-bit plug-in never reads (the 64-bit one "
         "does); write it in the 32-bit view, which both read (npzhost sites add --machine, "
         "or reg add ... /reg:32)";
}

void PrintCheck(const std::string& host, const SiteCheck& check, bool sixtyFourBit,
                std::ostream& out) {
  for (const npzhost::cli::SkippedLevel& level : npzhost::cli::SkippedLevels(host)) {
    out << "level " << Quoted(npzhost::cli::ShownLevel(host, level))
        << npzhost::cli::ShownPart(host, level) << " has no entry of its own: "
        << (level.tooLong ? "it " + npzhost::cli::SkipReason(host, level)
                          : std::string("a backslash or a NUL would reach another key"))
        << "\n";
  }
  out << AnswerLine(host, check, sixtyFourBit) << "\n";
  if (sixtyFourBit) return;  // the 64-bit plug-in reads the 64-bit view
  for (const std::string& name : UnseenEntries(check)) {
    out << "warning: " << Escaped(UnseenEntryWarning(name)) << "\n";
  }
}

}  // namespace

int ListSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  SitesReport report("list", options.json, out, err);
  if (options.all) return ListAll(options, report);
  const std::string refusal = LocationRefusal(options.location, false);
  if (!refusal.empty()) {
    report.Refusal(DisplayPath(options.location), refusal);
    return kExitUsage;
  }
  WarnAboutWineRedirection(report);
  return ListOne(options, report);
}

int CheckSite(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  SitesReport report("check", options.json, out, err);
  const std::string& host = options.names.front();
  // A URL is not what the plug-in matches; any other bytes are walked as they are.
  if (const auto shaped = npzhost::cli::UrlShapedName(host)) {
    report.Refusal(Quoted(host), WithSuggestion(*shaped, "npzhost sites check"), {{"host", host}});
    return kExitUsage;
  }
  // Only 64-bit Windows runs a 64-bit plug-in.
  const bool twoViews = RunsUnderWow64();
  if (options.arch == "x64" && !twoViews) {
    report.Refusal("--arch x64", "this is 32-bit Windows, where no 64-bit plug-in runs",
                   {{"arch", "x64"}});
    return kExitUsage;
  }
  const bool only64 = options.arch == "x64";
  const bool with64 = twoViews && options.arch != "x86";
  const SiteCheck check = WalkFor(host, only64);
  const SiteCheck check64 = with64 && !only64 ? WalkFor(host, true) : SiteCheck{};
  if (options.json) {
    // Written member by member: the levels of a long name are long.
    npzhost::cli::JsonLineWriter line(out);
    line.Members({{"verb", "check"}, {"host", host}, {"allowed", check.allowed}});
    line.Array("levels", check.levels.size(), [&check](size_t i) { return check.Level(i); });
    line.Array("skipped_levels", check.skippedLevels, [&check](size_t i) { return check.Level(i); });
    const std::vector<std::string> unseen = only64 ? std::vector<std::string>() : UnseenEntries(check);
    line.Members({{"opens", check.opens.size()}, {"unseen_64bit_entries", unseen}});
    if (check.allowed) {
      const AllowListLocation& found = check.opens.back().location;
      line.Members({{"entry", EntryOf(check)},
                    {"place", only64 ? PlaceJsonForX64(found) : PlaceJson(found)}});
    }
    if (only64) line.Members({{"arch", "x64"}});
    if (with64 && !only64) {
      nlohmann::ordered_json x64 = {{"allowed", check64.allowed}, {"opens", check64.opens.size()},
                                    {"same_answer", SameAnswer(check, check64)}};
      if (check64.allowed) {
        x64["entry"] = EntryOf(check64);
        x64["place"] = PlaceJsonForX64(check64.opens.back().location);
      }
      line.Members({{"x64", x64}});
    }
    line.End();
    // As in text, each a line of its own.
    for (const std::string& name : unseen) report.Warning(UnseenEntryWarning(name));
  } else {
    PrintCheck(host, check, only64, out);
    if (with64 && !only64) {
      out << "x64: " << (SameAnswer(check, check64) ? "the same answer: " : "a different answer: ")
          << AnswerLine(host, check64, true) << "\n";
    }
  }
  if (!host.empty() && host.back() == '.') {
    report.Note(Quoted(host) + " ends in a dot: entries without that final dot never allow it");
  }
  WarnAboutWineRedirection(report);
  const bool allowed = check.allowed && (!with64 || only64 || check64.allowed);
  return allowed ? kExitOk : kExitFailed;
}

int ExportSites(const SitesOptions& options, std::ostream& out, std::ostream& err) {
  SitesReport report("export", options.json, out, err);
  std::vector<AllowListLocation> places;
  if (options.all) {
    for (const AllowListLocation& place : kPluginPlaces) {
      if (!IsSecondPlaceAgain(place, RunsUnderWow64())) places.push_back(place);
    }
  } else {
    const std::string refusal = LocationRefusal(options.location, false);
    if (!refusal.empty()) {
      report.Refusal(DisplayPath(options.location), refusal);
      return kExitUsage;
    }
    places.push_back(options.location);
  }
  std::vector<RegFileEntry> entries;
  for (const AllowListLocation& place : places) {
    const ListedEntries listed = ListEntries(place);
    if (listed.result != ERROR_SUCCESS && listed.result != ERROR_FILE_NOT_FOUND) {
      report.Failure("cannot read " + DisplayPlace(place) + ": " + Win32ErrorText(listed.result));
      return kExitFailed;
    }
    for (const std::string& name : listed.names) entries.push_back({place, name, false, 0});
  }
  const LONG written = npzhost::cli::WriteWholeFile(npzhost::cli::Wide(options.file),
                                                     WriteRegFile(entries, RunsUnderWow64()));
  if (written != ERROR_SUCCESS) {
    report.Failure("cannot write " + options.file + ": " + Win32ErrorText(written));
    return kExitFailed;
  }
  if (options.json) {
    report.Line({{"file", options.file}, {"entries", entries.size()}});
  } else {
    out << "exported " << entries.size() << " entr" << (entries.size() == 1 ? "y" : "ies")
        << " to " << options.file << "\n";
  }
  return kExitOk;
}

}  // namespace npz::sites
