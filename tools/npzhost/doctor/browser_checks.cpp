#include "tools/npzhost/doctor/browser_checks.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/doctor/admin_config.h"
#include "tools/npzhost/doctor/plugin_cache.h"
#include "tools/npzhost/doctor/profiles_ini.h"
#include "tools/npzhost/operations/operations_command.h"

namespace npzhost::doctor {

namespace {

const char* Bits(bool sixtyFourBit) { return sixtyFourBit ? "64-bit" : "32-bit"; }

bool IsSixtyFourBit(uint16_t machine) {
  return machine == IMAGE_FILE_MACHINE_AMD64 || machine == 0xAA64;
}

// Adds "; " between the parts of a detail.
void Append(std::string* text, const std::string& part) {
  *text += (text->empty() ? "" : "; ") + part;
}

CheckStatus Worse(CheckStatus a, CheckStatus b) { return a > b ? a : b; }

std::string Path(const RegisteredFile& file) { return cli::Utf8(file.path); }

std::string LevelWords(const PrefValue& value) {
  switch (value.level) {
    case PrefLevel::Locked: return "locked in " + value.file;
    case PrefLevel::User: return "set in " + value.file;
    case PrefLevel::Default: return "the default in " + value.file;
  }
  return value.file;
}

std::vector<RegisteredFile> EachFileOnce(const std::vector<RegisteredFile>& registered) {
  std::vector<RegisteredFile> files;
  for (const RegisteredFile& file : registered) {
    bool seen = false;
    for (const RegisteredFile& known : files) seen = seen || cli::AsciiLower(known.path) == cli::AsciiLower(file.path);
    if (!seen) files.push_back(file);
  }
  return files;
}

struct PrefRule {
  std::string name;
  std::string value;  // the value that hides or blocks the plug-in
  CheckStatus status;
  std::string meaning;
};

}  // namespace

CheckLine CheckRegistrations(bool sixtyFourBit, const std::vector<RegisteredFile>& ours,
                             const std::vector<RegisteredFile>& otherView) {
  const std::string check = "registration";
  const std::string where = std::string("Software\\MozillaPlugins in HKEY_CURRENT_USER and in the ") +
                            Bits(sixtyFourBit) + " view of HKEY_LOCAL_MACHINE";
  if (ours.empty()) {
    std::string detail = "no key of " + where + " registers npzomtri.dll";
    for (const RegisteredFile& file : otherView) {
      if (file.ours && file.key.rfind("HKEY_LOCAL_MACHINE", 0) == 0) {
        Append(&detail, file.key + " names " + Path(file) + ", but only a " + Bits(!sixtyFourBit) +
                            " browser reads that view");
      }
    }
    return {check, CheckStatus::Problem, detail};
  }
  CheckStatus status = CheckStatus::Ok;
  std::string detail;
  for (const RegisteredFile& file : ours) {
    const std::wstring name = FileNameOf(file.path);
    std::string why;
    if (file.path.empty()) {
      why = "no Path value";
    } else if (cli::AsciiLower(name).size() < 4 ||
               cli::AsciiLower(name).compare(name.size() - 4, 4, L".dll") != 0) {
      why = "its Path does not end in .dll, so the browser ignores the key";
    } else if (!file.exists) {
      why = "no such file";
    } else if (!BrowserLoadsFileName(name)) {
      why = "the browser scans the folder for np*.dll files and never loads " + cli::Utf8(name);
    }
    if (why.empty()) {
      Append(&detail, Path(file) + " (" + file.key + ")");
    } else {
      status = CheckStatus::Problem;
      Append(&detail, file.key + ": " + (file.path.empty() ? "" : Path(file) + ": ") + why);
    }
  }
  return {check, status, detail};
}

CheckLine CheckArchitecture(const BrowserKind& kind, uint16_t browserMachine,
                            const std::vector<RegisteredFile>& ours) {
  const std::string check = "architecture";
  const bool sixtyFourBit = IsSixtyFourBit(browserMachine);
  if (sixtyFourBit && kind.sixtyFourBitLoadsOnlyFlash) {
    return {check, CheckStatus::Problem,
            std::string("a 64-bit ") + kind.name +
                " loads no plug-in but Flash and Silverlight; install its 32-bit build"};
  }
  bool match = false;
  std::string detail;
  for (const RegisteredFile& file : ours) {
    if (!file.exists) continue;
    const bool same = file.machine == browserMachine;
    match = match || same;
    Append(&detail, Path(file) + " is " + (file.machine ? cli::MachineName(file.machine) : "no PE file") +
                        (same ? ": loaded" : ": skipped"));
  }
  if (detail.empty()) return {check, CheckStatus::Problem, "no registered file to compare"};
  return {check, match ? CheckStatus::Ok : CheckStatus::Problem,
          "a " + cli::MachineName(browserMachine) + " browser; " + detail};
}

CheckLine CheckPluginFolder(const std::vector<RegisteredFile>& ours) {
  const std::string check = "plug-in folder";
  std::string detail, others;
  for (const RegisteredFile& file : ours) {
    if (!file.exists) continue;
    for (const std::wstring& other : OtherPluginFiles(file.path)) {
      Append(&others, cli::Utf8(other));
    }
  }
  if (!others.empty()) {
    return {check, CheckStatus::Warning,
            "the browser loads every np*.dll of a registered file's folder, so also " + others +
                "; give npzomtri.dll a folder of its own"};
  }
  for (const RegisteredFile& file : ours) {
    if (file.exists) Append(&detail, Path(file));
  }
  if (detail.empty()) return {check, CheckStatus::Problem, "no registered file"};
  return {check, CheckStatus::Ok, "no other np*.dll beside " + detail};
}

CheckLine CheckVersionResource(const std::vector<RegisteredFile>& ours) {
  const std::string check = "version resource";
  CheckStatus status = CheckStatus::Ok;
  std::string detail;
  for (const RegisteredFile& file : ours) {
    if (!file.exists) continue;
    if (!file.readable) {
      status = CheckStatus::Problem;
      Append(&detail, Path(file) + ": " + file.registrationError +
                          "; the browser marks the file invalid");
      continue;
    }
    const bool serves = file.registration.Serves(cli::kPluginMimeType);
    if (!serves) status = CheckStatus::Problem;
    std::string types;
    for (const std::string& type : file.registration.mimeTypes) types += (types.empty() ? "" : "|") + type;
    const std::string note = cli::TranslationNote(file.registration);
    Append(&detail, Path(file) + ": MIMEType " + types + " in StringFileInfo\\" + cli::kBrowserStringTable +
                        (serves ? "" : std::string(", not ") + cli::kPluginMimeType) +
                        (note.empty() ? "" : " (" + note + ")"));
  }
  if (detail.empty()) return {check, CheckStatus::Problem, "no registered file"};
  return {check, status, detail};
}

CheckLine CheckPreferences(const std::vector<PrefCall>& calls, const std::string& stateName,
                           const std::vector<std::string>& filesRead) {
  const std::string check = "preferences";
  const std::string state = "plugin.state." + stateName;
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
    if (!value.set || value.value != rule.value) continue;
    status = Worse(status, rule.status);
    Append(&detail, rule.name + " " + rule.value + " (" + LevelWords(value) + "): " + rule.meaning);
  }
  // Without a state of its own the plug-in takes plugin.default.state.
  if (!Resolve(calls, state).set) {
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
  if (!ReadWholeFile(path, &text)) {
    return {check, CheckStatus::Ok, "no pluginreg.dat: the browser reads every plug-in file at its next start"};
  }
  const PluginCache cache = ParsePluginCache(text);
  const std::string where = cli::Utf8(path);
  CheckStatus status = CheckStatus::Ok;
  std::string detail;
  for (const RegisteredFile& file : ours) {
    int64_t modified = 0;
    if (!file.exists || !FileModifiedTime(file.path, &modified)) continue;
    const std::string full = cli::AsciiLower(Path(file));
    const std::string name = cli::AsciiLower(cli::Utf8(FileNameOf(file.path)));
    std::string found;
    for (const InvalidPlugin& invalid : cache.invalid) {
      if (cli::AsciiLower(invalid.fullPath) != full) continue;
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
        bool serves = false;
        for (const std::string& type : plugin.mimeTypes) {
          serves = serves || cli::AsciiLower(type) == cli::AsciiLower(cli::kPluginMimeType);
        }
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

std::vector<CheckLine> CheckBrowser(const FoundBrowser& browser, const std::wstring& registryKey) {
  const BrowserKind& kind = *browser.kind;
  std::vector<CheckLine> lines;
  // A browser whose program is not found is taken for the common 32-bit build.
  uint16_t browserMachine = IMAGE_FILE_MACHINE_I386;
  if (browser.program) {
    const uint16_t machine = browser.program->machine;
    if (machine) browserMachine = machine;
    lines.push_back({"program", machine ? CheckStatus::Ok : CheckStatus::Problem,
                     cli::Utf8(browser.program->path) + ", " +
                         (machine ? cli::MachineName(machine) : std::string("no PE file")) +
                         " (found in " + browser.program->foundIn + ")"});
  } else {
    lines.push_back({"program", CheckStatus::Warning,
                     std::string("not found in the installer's registry keys or below Program Files; the "
                                 "checks below take it for a 32-bit browser")});
  }
  const bool sixtyFourBit = IsSixtyFourBit(browserMachine);
  std::vector<RegisteredFile> ours, otherView;
  for (const RegisteredFile& file : ReadRegistrations(sixtyFourBit, registryKey)) {
    if (file.ours) ours.push_back(file);
  }
  otherView = ReadRegistrations(!sixtyFourBit, registryKey);
  lines.push_back(CheckRegistrations(sixtyFourBit, ours, otherView));
  // The file checks judge each file once, however many keys name it.
  const std::vector<RegisteredFile> files = EachFileOnce(ours);
  if (!ours.empty()) {
    lines.push_back(CheckArchitecture(kind, browserMachine, files));
    lines.push_back(CheckPluginFolder(files));
    lines.push_back(CheckVersionResource(files));
  }
  if (!browser.profilesIniFound) {
    lines.push_back({"profiles", CheckStatus::Warning,
                     "no " + cli::Utf8(browser.profilesIni) + ": the browser has not run for this user"});
  } else if (browser.profiles.empty()) {
    lines.push_back({"profiles", CheckStatus::Warning, cli::Utf8(browser.profilesIni) + " lists no profile"});
  }
  for (CheckLine& line : lines) line.browser = kind.name;

  InstallationPrefs installation;
  if (browser.program) installation = ReadInstallationPrefs(ProgramFolder(*browser.program));
  const std::string stateName =
      NiceFileName(ours.empty() ? std::wstring(L"npzomtri.dll") : FileNameOf(ours.front().path));
  for (const BrowserProfile& profile : browser.profiles) {
    std::vector<PrefCall> calls = installation.calls;
    std::vector<std::string> read = installation.read;
    for (const wchar_t* name : {L"prefs.js", L"user.js"}) {
      std::string text;
      const std::wstring path = profile.folder + L"\\" + name;
      if (!ReadWholeFile(path, &text)) continue;
      const std::vector<PrefCall> more = ParsePrefCalls(text, PrefFileKind::UserPrefs, cli::Utf8(path));
      calls.insert(calls.end(), more.begin(), more.end());
      read.push_back(cli::Utf8(path));
    }
    CheckLine prefs = CheckPreferences(calls, stateName, read);
    for (const std::string& missing : installation.missing) {
      prefs.status = Worse(prefs.status, CheckStatus::Warning);
      prefs.detail += "; general.config.filename names " + missing +
                      ", which is missing: the browser does not start";
    }
    if (!browser.program) prefs.detail += "; the program's folder is unknown, so its administrator's files are not read";
    CheckLine cache = CheckPluginCache(profile.folder, files);
    for (CheckLine* line : {&prefs, &cache}) {
      line->browser = kind.name;
      line->profile = profile.name;
      lines.push_back(*line);
    }
  }
  return lines;
}

}  // namespace npzhost::doctor
