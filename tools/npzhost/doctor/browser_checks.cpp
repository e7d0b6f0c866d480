/*
 * Builds the report for one browser: CheckBrowser settles which architecture to assume, reads the
 * registrations that browser would see, and passes them through the checks. Two lists matter: the
 * plug-in's registrations, which CheckRegistrations judges key by key, and the files FilesTaken
 * leaves of them, which the architecture, folder, version resource and cache checks use.
 * Preferences set for the installation are read once and then combined with each profile's own.
 * Lines made for a profile carry its name beside the browser's.
 */
#include "tools/npzhost/doctor/browser_checks.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/whole_file.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/doctor/admin_config.h"
#include "tools/npzhost/doctor/profile_checks.h"
#include "tools/npzhost/doctor/profiles_ini.h"
#include "tools/npzhost/operations/operations_command.h"

namespace npzhost::doctor {

namespace {

const char* Bits(bool sixtyFourBit) { return sixtyFourBit ? "64-bit" : "32-bit"; }

// Any other value counts as 32-bit, including the 0 of a file that is no PE file.
bool IsSixtyFourBit(uint16_t machine) {
  return machine == IMAGE_FILE_MACHINE_AMD64 || machine == 0xAA64;
}

std::string Path(const RegisteredFile& file) { return cli::Utf8(file.path); }

// Why the browser does not load the registered file; empty when it does.
std::string WhyNotTaken(const RegisteredFile& file) {
  // The lowered name goes to both the extension test and BrowserLoadsFileName, so .DLL counts as
  // .dll. The tests run from the Path value to the file itself, and only the first reason that
  // applies is given.
  const std::wstring name = cli::AsciiLower(FileNameOf(file.path));
  if (file.path.empty()) return "no Path value";
  if (name.size() < 4 || name.compare(name.size() - 4, 4, L".dll") != 0) {
    return "its Path does not end in .dll, so the browser ignores the key";
  }
  if (!file.exists) return "no such file";
  if (!BrowserLoadsFileName(name)) {
    return "the browser scans the folder for np*.dll files and never loads " + cli::Utf8(FileNameOf(file.path));
  }
  return std::string();
}

// The files the browser loads, each once however many keys name it.
std::vector<RegisteredFile> FilesTaken(const std::vector<RegisteredFile>& registered) {
  std::vector<RegisteredFile> files;
  for (const RegisteredFile& file : registered) {
    // Starts as true for a file the browser does not load, which keeps it out of the list. Of two
    // keys naming C:\x\npzomtri.dll and c:\X\NPZOMTRI.DLL, the first is kept and the second
    // dropped.
    bool seen = !WhyNotTaken(file).empty();
    for (const RegisteredFile& known : files) seen = seen || cli::AsciiLower(known.path) == cli::AsciiLower(file.path);
    if (!seen) files.push_back(file);
  }
  return files;
}

}  // namespace

// `ours` holds the plug-in's registrations the browser reads, `otherView` those a browser of the
// other bitness reads, not yet filtered. One key with a fault makes the whole line a problem, even
// when another key names a file that loads.
CheckLine CheckRegistrations(bool sixtyFourBit, const std::vector<RegisteredFile>& ours,
                             const std::vector<RegisteredFile>& otherView) {
  const std::string check = "registration";
  const std::string where = std::string("Software\\MozillaPlugins in HKEY_CURRENT_USER and in the ") +
                            Bits(sixtyFourBit) + " view of HKEY_LOCAL_MACHINE";
  if (ours.empty()) {
    std::string detail = "no key of " + where + " registers npzomtri.dll";
    for (const RegisteredFile& file : otherView) {
      // Only HKEY_LOCAL_MACHINE keys are given as a hint: HKEY_CURRENT_USER is read by browsers of
      // both architectures, so the sentence about the other browser would be untrue for it.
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
    const std::string why = WhyNotTaken(file);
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
  // Settled before any file is compared, because for such a browser a matching architecture would
  // not help.
  if (sixtyFourBit && kind.sixtyFourBitLoadsOnlyFlash) {
    return {check, CheckStatus::Problem,
            std::string("a 64-bit ") + kind.name +
                " loads no plug-in but Flash and Silverlight; install its 32-bit build"};
  }
  bool match = false;
  std::string detail;
  for (const RegisteredFile& file : ours) {
    // The machine values must be equal, and one equal file is enough for Ok, since the browser
    // skips the others and loads that one. For an x86 browser, an x86 and an x64 file give ":
    // loaded" and ": skipped" and an Ok line.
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
    for (const std::wstring& other : OtherPluginFiles(file.path)) {
      Append(&others, cli::Utf8(other));
    }
  }
  if (!others.empty()) {
    return {check, CheckStatus::Warning,
            "the browser loads every np*.dll of a registered file's folder, so also " + others +
                "; give npzomtri.dll a folder of its own"};
  }
  for (const RegisteredFile& file : ours) Append(&detail, Path(file));
  if (detail.empty()) return {check, CheckStatus::Problem, "no registered file"};
  return {check, CheckStatus::Ok, "no other np*.dll beside " + detail};
}

CheckLine CheckVersionResource(const std::vector<RegisteredFile>& ours) {
  const std::string check = "version resource";
  CheckStatus status = CheckStatus::Ok;
  std::string detail;
  for (const RegisteredFile& file : ours) {
    // Without a readable registration there are no types to compare, so the reason the read failed
    // is reported and the loop moves on.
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

// Gives no line when the browser kind has no such restriction or the channel preference is not
// set. The browser's version is not looked at here, only mentioned in the text, so a channel other
// than esr is a warning and not a problem.
std::optional<CheckLine> CheckUpdateChannel(const BrowserKind& kind, const std::vector<PrefCall>& defaults) {
  const PrefValue channel = Resolve(defaults, "app.update.channel");
  if (!kind.onlyEsrLoadsPlugins || !channel.set) return std::nullopt;
  if (channel.value == "esr") {
    return CheckLine{"update channel", CheckStatus::Ok, "esr (" + channel.file + "): an ESR build loads NPAPI plug-ins"};
  }
  return CheckLine{"update channel", CheckStatus::Warning,
                   channel.value + " (" + channel.file + "): from version 52 a " + kind.name +
                       " of this channel loads no plug-in but Flash (52 itself unless a profile sets "
                       "plugin.load_flash_only to false); use the ESR 52 build"};
}

std::vector<CheckLine> CheckBrowser(const FoundBrowser& browser, const std::wstring& registryKey) {
  const BrowserKind& kind = *browser.kind;
  std::vector<CheckLine> lines;
  // A browser whose program is not found is taken for the common 32-bit build.
  uint16_t browserMachine = IMAGE_FILE_MACHINE_I386;
  if (browser.program) {
    const uint16_t machine = browser.program->machine;
    // A program that is no PE file has machine 0: its line becomes a problem, and the later checks
    // keep the 32-bit default.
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
  // Keeps the order in which the registrations were read; the first one gives the file name used
  // for the preference check below.
  for (const RegisteredFile& file : ReadRegistrations(sixtyFourBit, registryKey)) {
    if (file.ours) ours.push_back(file);
  }
  otherView = ReadRegistrations(!sixtyFourBit, registryKey);
  lines.push_back(CheckRegistrations(sixtyFourBit, ours, otherView));
  const std::vector<RegisteredFile> files = FilesTaken(ours);
  // With no loadable file the registration line above is already a problem, and these three checks
  // would have nothing to judge.
  if (!files.empty()) {
    lines.push_back(CheckArchitecture(kind, browserMachine, files));
    lines.push_back(CheckPluginFolder(files));
    lines.push_back(CheckVersionResource(files));
  }
  // Stays empty without a program, since its folder is where these files are looked for; the
  // profiles are then judged on their own files alone.
  InstallationPrefs installation;
  if (browser.program) installation = ReadInstallationPrefs(ProgramFolder(*browser.program));
  if (const std::optional<CheckLine> channel = CheckUpdateChannel(kind, installation.calls)) {
    lines.push_back(*channel);
  }
  if (!browser.profilesIniFound) {
    lines.push_back({"profiles", CheckStatus::Warning,
                     "no " + cli::Utf8(browser.profilesIni) + ": the browser has not run for this user"});
  } else if (browser.profiles.empty()) {
    lines.push_back({"profiles", CheckStatus::Warning, cli::Utf8(browser.profilesIni) + " lists no profile"});
  }
  // Covers the lines made so far; the profile lines are added after this loop and so must set
  // their own browser name.
  for (CheckLine& line : lines) line.browser = kind.name;

  const std::string stateName =
      NiceFileName(ours.empty() ? std::wstring(L"npzomtri.dll") : FileNameOf(ours.front().path));
  for (const BrowserProfile& profile : browser.profiles) {
    // Each profile starts from a fresh copy of the installation's calls, so one profile's
    // preferences do not reach the next. The profile's calls are appended, which gives the order
    // defaults, administrator's file, profile.
    std::vector<PrefCall> calls = installation.calls;
    std::vector<std::string> read = installation.read;
    const std::vector<PrefCall> more = ReadProfilePrefs(profile.folder, &read);
    calls.insert(calls.end(), more.begin(), more.end());
    CheckLine prefs = CheckPreferences(calls, stateName, read);
    for (const std::string& missing : installation.missing) {
      prefs.status = Worse(prefs.status, CheckStatus::Warning);
      prefs.detail += "; general.config.filename names " + missing +
                      ", which is missing: the browser does not start";
    }
    if (!browser.program) prefs.detail += "; the program's folder is unknown, so its administrator's files are not read";
    // Checked against the files the browser loads, not against every registered key.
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
