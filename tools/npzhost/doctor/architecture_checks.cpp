/*
 * Collects facts from the registry and the DLLs first, then judges them in a separate pass that
 * touches neither, so the verdicts can be worked out from findings built by hand. Reading walks
 * the shared hive, then each view of HKEY_LOCAL_MACHINE, and records every plug-in key that has a
 * path, with its file's architecture. Judging filters those records by view and by whether they
 * serve the plug-in's MIME type, compares architectures with the view's readers, and finally
 * matches a 64-bit plug-in against the 64-bit control.
 */
#include "tools/npzhost/doctor/architecture_checks.h"

#include <windows.h>

#include "host/platform_probe.h"
#include "tools/npzhost/common/registry_value.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/discovery/version_registration.h"
#include "tools/npzhost/operations/operations_command.h"

namespace npzhost::doctor {

namespace {

const wchar_t kControlServerKey[] =
    L"CLSID\\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\InprocServer32";

// Used in the check names, so each view's line can be told apart in the report.
const char* ViewLabel(View view) {
  switch (view) {
    case View::kShared: return "HKEY_CURRENT_USER, both views";
    case View::k32Bit: return "32-bit view";
    case View::k64Bit: return "64-bit view";
  }
  return "";
}

// The architecture whose browsers read a view; kUnknown for the shared one.
cli::PeArch ReaderOf(View view) {
  // kUnknown makes JudgeView skip the comparison: browsers of both architectures read the shared
  // view, so no DLL there is in the wrong place.
  if (view == View::k32Bit) return cli::PeArch::kX86;
  if (view == View::k64Bit) return cli::PeArch::kX64;
  return cli::PeArch::kUnknown;
}

void ReadRegistrations(HKEY hive, const std::wstring& pluginsKey, View view, REGSAM flag,
                       std::vector<ViewRegistration>* found) {
  HKEY plugins = nullptr;
  // A key that cannot be opened adds nothing, the same result as a key without plug-ins.
  if (RegOpenKeyExW(hive, pluginsKey.c_str(), 0, KEY_READ | flag, &plugins) != ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // RegEnumKeyExW overwrites the length with that of the name it returns, so it is set afresh in
    // each round; 256 holds the longest key name, 255 characters, and its terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(plugins, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY entry = nullptr;
    std::wstring path;
    // The subkey is opened with the same view flag as its parent; without it a 32-bit process
    // would be sent back to the 32-bit view.
    if (RegOpenKeyExW(plugins, name, 0, KEY_READ | flag, &entry) == ERROR_SUCCESS) {
      cli::ReadStringValue(entry, L"Path", &path);
      RegCloseKey(entry);
    }
    // A key without a Path value names no file to judge and is left out of the findings.
    if (path.empty()) continue;
    cli::PluginRegistration registration;
    std::string error;
    // Serves is asked only after a successful read, so a file without a usable version resource
    // counts as not serving; the reason in `error` is not kept.
    const bool serves = cli::ReadPluginRegistration(path, &registration, &error) &&
                        registration.Serves(cli::kPluginMimeType);
    // Recorded whether it serves or not; the judging functions do the filtering.
    found->push_back({view,
                      std::string(HiveName(hive)) + "\\" + cli::Utf8(pluginsKey) + "\\" +
                          cli::Utf8(name),
                      cli::Utf8(path), cli::CheckPeFile(path).arch, serves});
  }
  RegCloseKey(plugins);
}

// Tells two failures apart for JudgeClass: no value at all when the key cannot be opened (not
// registered), and an empty path when the key is there but its default value cannot be read
// (registered without a file).
std::optional<ClassServer> ReadClassServer(const std::wstring& classKey, REGSAM flag) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ | flag, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring server;
  const bool named = cli::ReadStringValue(key, nullptr, &server);
  RegCloseKey(key);
  if (!named) return ClassServer{std::string(), cli::PeArch::kUnknown};
  return ClassServer{cli::Utf8(server), cli::CheckPeFile(server).arch};
}

std::string Described(const ViewRegistration& registration) {
  const std::string arch = cli::ArchName(registration.arch);
  return registration.key + " -> " + registration.path + " [" + (arch.empty() ? "?" : arch) + "]";
}

// Only registrations that serve the plug-in's MIME type count. All of them are listed, and those
// of another architecture are named again as skipped. For example, an x64 DLL in the 32-bit view
// gives a warning, while the same DLL in the shared view is only listed.
CheckLine JudgeView(const ArchitectureFindings& findings, View view) {
  const std::string check = std::string("registrations (") + ViewLabel(view) + ")";
  std::string listed, skipped;
  for (const ViewRegistration& registration : findings.registrations) {
    if (registration.view != view || !registration.serves) continue;
    listed += (listed.empty() ? "" : "; ") + Described(registration);
    const cli::PeArch reader = ReaderOf(view);
    // A file that cannot be read as a PE file has kUnknown here and so counts as skipped in a
    // one-architecture view.
    if (reader != cli::PeArch::kUnknown && registration.arch != reader) {
      skipped += (skipped.empty() ? "" : "; ") + registration.path;
    }
  }
  if (listed.empty()) return {check, CheckStatus::Ok, "none serves " + std::string(cli::kPluginMimeType)};
  if (!skipped.empty()) {
    return {check, CheckStatus::Warning,
            listed + "; " + (view == View::k32Bit ? "32-bit" : "64-bit") +
                " browsers read this view and skip " + skipped + ", a DLL of the other architecture"};
  }
  return {check, CheckStatus::Ok, listed};
}

CheckLine JudgeClass(const std::optional<ClassServer>& server, View view) {
  const std::string check = std::string("companion control class (") + ViewLabel(view) + ")";
  // An absent class is no fault by itself; JudgeArchitectures reports it as a problem only when a
  // 64-bit plug-in needs the control.
  if (!server) return {check, CheckStatus::Ok, "not registered"};
  if (server->path.empty()) return {check, CheckStatus::Problem, "InprocServer32 names no file"};
  const cli::PeArch reader = ReaderOf(view);
  const std::string arch = cli::ArchName(server->arch);
  const std::string served = server->path + " [" + (arch.empty() ? "?" : arch) + "]";
  // `view` must be one of the two architecture views: for the shared one ReaderOf gives kUnknown,
  // which is no architecture to compare with.
  if (server->arch != reader) {
    return {check, CheckStatus::Problem,
            served + ": not a " + cli::ArchName(reader) + " DLL, so " +
                (view == View::k32Bit ? "32-bit" : "64-bit") + " programs cannot load it"};
  }
  return {check, CheckStatus::Ok, served};
}

}  // namespace

ArchitectureFindings ReadArchitectures(const std::wstring& pluginsKey,
                                       const std::wstring& classKey) {
  ArchitectureFindings findings;
  // A 32-bit process under WOW64 and any 64-bit process both mean 64-bit Windows. Otherwise there
  // is a single view, which is read without a WOW64 flag and filed as the 32-bit one.
  findings.twoViews = cli::RunsUnderWow64() || sizeof(void*) == 8;
  // Read once and without a view flag, because both views show the same keys here; a second read
  // would list each registration twice.
  ReadRegistrations(HKEY_CURRENT_USER, pluginsKey, View::kShared, 0, &findings.registrations);
  ReadRegistrations(HKEY_LOCAL_MACHINE, pluginsKey, View::k32Bit,
                    findings.twoViews ? KEY_WOW64_32KEY : 0, &findings.registrations);
  findings.control32 = ReadClassServer(classKey, findings.twoViews ? KEY_WOW64_32KEY : 0);
  if (findings.twoViews) {
    ReadRegistrations(HKEY_LOCAL_MACHINE, pluginsKey, View::k64Bit, KEY_WOW64_64KEY,
                      &findings.registrations);
    findings.control64 = ReadClassServer(classKey, KEY_WOW64_64KEY);
  }
  return findings;
}

ArchitectureFindings ReadArchitectures() {
  return ReadArchitectures(cli::kMozillaPluginsKey, kControlServerKey);
}

std::vector<CheckLine> JudgeArchitectures(const ArchitectureFindings& findings) {
  std::vector<CheckLine> lines = {JudgeView(findings, View::kShared),
                                  JudgeView(findings, View::k32Bit)};
  // With a single view the report ends after the two registration lines.
  if (!findings.twoViews) return lines;
  lines.push_back(JudgeView(findings, View::k64Bit));
  lines.push_back(JudgeClass(findings.control32, View::k32Bit));
  lines.push_back(JudgeClass(findings.control64, View::k64Bit));
  // A 64-bit plug-in that 64-bit browsers load needs the 64-bit control.
  for (const ViewRegistration& registration : findings.registrations) {
    // The 32-bit view is left out because 64-bit browsers do not read it. An x64 DLL in the shared
    // view does count.
    if (!registration.serves || registration.arch != cli::PeArch::kX64 ||
        registration.view == View::k32Bit) {
      continue;
    }
    const bool control = findings.control64 && findings.control64->arch == cli::PeArch::kX64;
    lines.push_back(
        control ? CheckLine{"64-bit plug-in's control", CheckStatus::Ok,
                            registration.path + " creates " + findings.control64->path}
                : CheckLine{"64-bit plug-in's control", CheckStatus::Problem,
                            "the 64-bit plug-in " + registration.path +
                                " is registered, but the companion control has no 64-bit class "
                                "registration: on 64-bit browsers its methods are refused "
                                "(register the control's 64-bit build with the 64-bit "
                                "regsvr32, or install the x64 package)"});
    // One line is enough, since the control is the same for every 64-bit plug-in; the first one
    // found is named.
    break;
  }
  return lines;
}

}  // namespace npzhost::doctor
