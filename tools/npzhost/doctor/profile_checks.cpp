/*
 * Judges one browser profile in two independent checks, each giving a single line with the worst
 * status met and the reasons for it. CheckPreferences works on calls that were parsed beforehand
 * and resolves the names that matter. CheckPluginCache reads the cache from the profile folder
 * itself and compares its records with the registered files by path, modification time and served
 * type. In both, the status starts at Ok and is passed through Worse for each finding, while the
 * texts gather in one detail string.
 */
#include "tools/npzhost/doctor/profile_checks.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/whole_file.h"
#include "tools/npzhost/doctor/plugin_cache.h"
#include "tools/npzhost/doctor/profiles_ini.h"
#include "tools/npzhost/operations/operations_command.h"

namespace npzhost::doctor {

namespace {

std::string Path(const RegisteredFile& file) { return cli::Utf8(file.path); }

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  // The result is the length without the terminator on success, 0 on failure, and the size needed
  // when the buffer is too small. In the last two cases the path is returned as it came.
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
  return length && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

std::string LevelWords(const PrefValue& value) {
  switch (value.level) {
    case PrefLevel::Locked: return "locked in " + value.file;
    case PrefLevel::User: return "set in " + value.file;
    case PrefLevel::Default: return "the default in " + value.file;
  }
  return value.file;
}

// One preference value that counts against the plug-in. The comparison is on text, so the value
// must be spelled as the parser delivers it: "true", "false" or plain digits.
struct PrefRule {
  std::string name;
  std::string value;  // the value that hides or blocks the plug-in
  CheckStatus status;
  std::string meaning;
};

}  // namespace

CheckLine CheckPreferences(const std::vector<PrefCall>& calls, const std::string& stateName,
                           const std::vector<std::string>& filesRead) {
  const std::string check = "preferences";
  const std::string state = "plugin.state." + stateName;
  // The plug-in's own state stands in two rows with different values. A name resolves to one
  // value, so at most one of those rows can apply.
  const std::vector<PrefRule> rules = {
      {"plugin.disable", "true", CheckStatus::Problem, "no plug-in is loaded"},
      {"plugin.scan.plid.all", "false", CheckStatus::Problem,
       "plug-ins registered in Software\\MozillaPlugins are not scanned"},
      {"plugin.load_flash_only", "true", CheckStatus::Problem, "no plug-in but Flash is loaded"},
      {state, "0", CheckStatus::Problem, "the plug-in is disabled"},
      {state, "1", CheckStatus::Warning, "the plug-in is click-to-play: it runs after a click"},
  };
  CheckStatus status = CheckStatus::Ok;
  std::string detail;
  for (const PrefRule& rule : rules) {
    const PrefValue value = Resolve(calls, rule.name);
    // A preference that no file sets says nothing against the plug-in. The test is on the resolved
    // value, so a user's "true" that is overridden by a locked "false" is not reported.
    if (!value.set || value.value != rule.value) continue;
    status = Worse(status, rule.status);
    Append(&detail, rule.name + " " + rule.value + " (" + LevelWords(value) + "): " + rule.meaning);
  }
  // Without a state of its own the plug-in takes plugin.default.state.
  if (!Resolve(calls, state).set) {
    // Any state of its own keeps the default out, even one that matches no rule: with the own
    // state at 2 and plugin.default.state at 0, nothing is reported.
    const PrefValue fallback = Resolve(calls, "plugin.default.state");
    if (fallback.set && (fallback.value == "0" || fallback.value == "1")) {
      const bool off = fallback.value == "0";
      status = Worse(status, off ? CheckStatus::Problem : CheckStatus::Warning);
      Append(&detail, "plugin.default.state " + fallback.value + " (" + LevelWords(fallback) +
                          ") and no " + state + ": " +
                          (off ? "the plug-in is disabled" : "the plug-in is click-to-play"));
    }
  }
  if (status != CheckStatus::Ok) return {check, status, detail};
  // The good result names the files it rests on, so that a reader can tell a clean profile from
  // one where nothing was read.
  std::string files;
  for (const std::string& file : filesRead) Append(&files, file);
  return {check, CheckStatus::Ok,
          "nothing hides or blocks it (plugin.disable, plugin.scan.plid.all, plugin.load_flash_only, " +
              state + ", plugin.default.state; read " + (files.empty() ? "no file" : files) + ")"};
}

CheckLine CheckPluginCache(const std::wstring& profileFolder, const std::vector<RegisteredFile>& ours) {
  const std::string check = "plug-in cache";
  const std::wstring path = profileFolder + L"\\pluginreg.dat";
  std::string text;
  if (cli::ReadWholeFile(path, &text) != ERROR_SUCCESS) {
    return {check, CheckStatus::Ok, "no pluginreg.dat: the browser reads every plug-in file at its next start"};
  }
  const PluginCache cache = ParsePluginCache(text);
  const std::string where = cli::Utf8(path);
  CheckStatus status = CheckStatus::Ok;
  std::string detail;
  for (const RegisteredFile& file : ours) {
    int64_t modified = 0;
    // A file that is absent, or whose time cannot be read, has nothing to compare and is passed
    // over. If that holds for all of them, detail is still empty after the loop.
    if (!file.exists || !FileModifiedTime(file.path, &modified)) continue;
    // The browser records the folder's full path and the file's name.
    const std::string full = cli::AsciiLower(cli::Utf8(FullPath(file.path)));
    const std::string name = cli::AsciiLower(cli::Utf8(FileNameOf(file.path)));
    // The finding for this one file; it stays empty when neither list names its path. Paths are
    // compared in lower case, with only ASCII letters folded.
    std::string found;
    for (const InvalidPlugin& invalid : cache.invalid) {
      if (cli::AsciiLower(invalid.fullPath) != full) continue;
      // Times must agree to the millisecond. A record of 1700000000000 for a file at 1700000000001
      // no longer counts, and the browser reads the file anew.
      if (invalid.modified == modified) {
        status = Worse(status, CheckStatus::Problem);
        found = "marked invalid for its present modification time (" + std::to_string(modified) +
                "): the browser skips it until the file changes; close the browser and delete " + where;
      } else {
        found = "marked invalid for another modification time: the browser reads it again";
      }
    }
    for (const CachedPlugin& plugin : cache.plugins) {
      if (cli::AsciiLower(plugin.fullPath) == full) {
        // One matching type among those recorded is enough, whatever the case of its letters.
        bool serves = false;
        for (const std::string& type : plugin.mimeTypes) {
          serves = serves || cli::AsciiLower(type) == cli::AsciiLower(cli::kPluginMimeType);
        }
        // The time is tested before the types because a record with another time will be replaced,
        // so the types it lists do not matter.
        if (plugin.modified != modified) {
          found = "recorded with another modification time (" + std::to_string(plugin.modified) +
                  ", the file's is " + std::to_string(modified) + "): the browser reads it again";
        } else if (!serves) {
          status = Worse(status, CheckStatus::Problem);
          found = std::string("recorded without ") + cli::kPluginMimeType +
                  ": the browser keeps that until the file changes; close the browser and delete " + where;
        } else {
          found = std::string("recorded, serving ") + cli::kPluginMimeType;
        }
      } else if (cli::AsciiLower(plugin.fileName) == name) {
        // Same file name, other path. This goes straight into detail rather than into found,
        // because it can be true alongside a finding about the registered path itself.
        status = Worse(status, CheckStatus::Warning);
        Append(&detail, "records " + plugin.fileName + " at " + plugin.fullPath + ", not at " + Path(file) +
                            ": the browser last loaded another copy");
      }
    }
    Append(&detail, Path(file) + ": " + (found.empty() ? "not recorded yet: the browser reads it at its next start" : found));
  }
  if (detail.empty()) detail = where + " read; no registered file to look for";
  return {check, status, detail};
}

}  // namespace npzhost::doctor
