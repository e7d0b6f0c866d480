/*
 * Works in two steps: ReadArchitectures collects what the registry and the DLL files say into an
 * ArchitectureFindings, and JudgeArchitectures turns that into check lines without reading the
 * registry again. Registrations are kept whether or not they serve the plug-in's type, and the
 * judging functions filter them by view and `serves`. The 64-bit class server gets one line, and a
 * serving x64 registration decides which of two judgements makes it.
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
  if (view == View::k32Bit) return cli::PeArch::kX86;
  if (view == View::k64Bit) return cli::PeArch::kX64;
  return cli::PeArch::kUnknown;
}

// Adds one entry per subkey that has a Path, and nothing when the key cannot be opened. `view` is
// only the label stored with each entry; `flag` (0, KEY_WOW64_32KEY or KEY_WOW64_64KEY) selects
// the view actually read, so the caller must pass a matching pair.
void ReadRegistrations(HKEY hive, const std::wstring& pluginsKey, View view, REGSAM flag,
                       std::vector<ViewRegistration>* found) {
  HKEY plugins = nullptr;
  if (RegOpenKeyExW(hive, pluginsKey.c_str(), 0, KEY_READ | flag, &plugins) != ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // RegEnumKeyExW overwrites the length with that of the name it found, so it is set anew for
    // each subkey. A registry key name has at most 255 characters, which with the terminator fills
    // the buffer.
    DWORD length = 256;
    if (RegEnumKeyExW(plugins, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY entry = nullptr;
    std::wstring path;
    // The subkey is opened with the same view flag as its parent. If it cannot be opened, `path`
    // stays empty and the entry is skipped.
    if (RegOpenKeyExW(plugins, name, 0, KEY_READ | flag, &entry) == ERROR_SUCCESS) {
      cli::ReadStringValue(entry, L"Path", &path);
      RegCloseKey(entry);
    }
    if (path.empty()) continue;
    cli::PluginRegistration registration;
    std::string error;
    // A file without a readable registration and one for another type both give false here; the
    // reason in `error` is dropped, and the entry is still recorded with its architecture.
    const bool serves = cli::ReadPluginRegistration(path, &registration, &error) &&
                        registration.Serves(cli::kPluginMimeType);
    found->push_back({view,
                      std::string(HiveName(hive)) + "\\" + cli::Utf8(pluginsKey) + "\\" +
                          cli::Utf8(name),
                      cli::Utf8(path), cli::CheckPeFile(path).arch, serves});
  }
  RegCloseKey(plugins);
}

// Tells three cases apart for the judges: no value at all when the key cannot be opened, an empty
// path when no default value is read, and otherwise the path with the architecture of the file it
// names.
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

// Whether a registration in the view serves the plug-in's type.
bool AnyServes(const ArchitectureFindings& findings, View view) {
  for (const ViewRegistration& registration : findings.registrations) {
    if (registration.view == view && registration.serves) return true;
  }
  return false;
}

std::string Described(const ViewRegistration& registration) {
  const std::string arch = cli::ArchName(registration.arch);
  return registration.key + " -> " + registration.path + " [" + (arch.empty() ? "?" : arch) + "]";
}

CheckLine JudgeView(const ArchitectureFindings& findings, View view) {
  const std::string check = std::string("registrations (") + ViewLabel(view) + ")";
  std::string listed, skipped;
  for (const ViewRegistration& registration : findings.registrations) {
    if (registration.view != view || !registration.serves) continue;
    listed += (listed.empty() ? "" : "; ") + Described(registration);
    const cli::PeArch reader = ReaderOf(view);
    // HKEY_CURRENT_USER has no single reader, so its DLLs are never counted as skipped. An x64 DLL
    // in the 32-bit view is both listed and skipped, which makes the line a warning.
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

// The 64-bit view's class when no 64-bit plug-in needs it.
CheckLine JudgeClass64(const std::optional<ClassServer>& server) {
  const std::string check = std::string("companion control class (") + ViewLabel(View::k64Bit) + ")";
  // Missing is fine only because JudgeArchitectures comes here when it found no serving x64
  // registration outside the 32-bit view; otherwise Judge64BitControl reports it as a problem.
  if (!server) {
    return {check, CheckStatus::Ok, "not registered, and no 64-bit plug-in is registered to need it"};
  }
  // Tested before the architecture: a server without a path has kUnknown and would otherwise be
  // reported as not being an x64 DLL.
  if (server->path.empty()) return {check, CheckStatus::Problem, "InprocServer32 names no file"};
  const std::string arch = cli::ArchName(server->arch);
  const std::string served = server->path + " [" + (arch.empty() ? "?" : arch) + "]";
  if (server->arch != cli::PeArch::kX64) {
    return {check, CheckStatus::Problem,
            served + ": not a x64 DLL, so 64-bit programs cannot load it"};
  }
  return {check, CheckStatus::Ok, served};
}

// What to do for a 64-bit plug-in whose control is missing: the x64 package
// installs the 64-bit demo control only with its DemoControl feature.
std::string WhatToDoFor64BitControl(const ViewRegistration& registration) {
  const std::string packageKey = std::string("\\MozillaPlugins\\") + kPluginId + "-x64";
  // Tests whether the key ends in the package's own subkey name; the size test keeps the
  // subtraction from wrapping for a shorter key. The comparison is case-sensitive.
  const bool fromPackage = registration.key.size() >= packageKey.size() &&
                           registration.key.compare(registration.key.size() - packageKey.size(),
                                                    packageKey.size(), packageKey) == 0;
  const std::string feature =
      "the x64 package's DemoControl feature (msiexec /i npzomtri-VERSION-x64.msi ADDLOCAL=ALL)";
  return fromPackage
             ? "the x64 package installs the 64-bit demo control only with its DemoControl "
               "feature: register the real control's 64-bit build with the 64-bit regsvr32, or "
               "add " + feature
             : "register the real control's 64-bit build with the 64-bit regsvr32, or install " +
                   feature;
}

// One line for the 64-bit plug-in and the class it creates: the class in the
// 64-bit view is no separate fact once a 64-bit plug-in needs it.
CheckLine Judge64BitControl(const ViewRegistration& registration,
                            const std::optional<ClassServer>& server) {
  const std::string check = "64-bit plug-in's control";
  if (server && server->arch == cli::PeArch::kX64) {
    return {check, CheckStatus::Ok, registration.path + " creates " + server->path};
  }
  // Starts as the case of no class key; the branches below replace it when the key exists but
  // names no file or a file that is not x64.
  std::string why = "the companion control has no 64-bit class registration";
  if (server && server->path.empty()) {
    why = "the companion control's class in the 64-bit view names no file (InprocServer32)";
  } else if (server) {
    const std::string arch = cli::ArchName(server->arch);
    why = "the companion control's class in the 64-bit view names " + server->path + " [" +
          (arch.empty() ? "?" : arch) + "], not a x64 DLL";
  }
  return {check, CheckStatus::Problem,
          "the 64-bit plug-in " + registration.path + " is registered, but " + why +
              ": on 64-bit browsers its methods are refused (" +
              WhatToDoFor64BitControl(registration) + ")"};
}

}  // namespace

ArchitectureFindings ReadArchitectures(const std::wstring& pluginsKey,
                                       const std::wstring& classKey) {
  ArchitectureFindings findings;
  // A 64-bit process implies 64-bit Windows, and a 32-bit one under WOW64 runs on it too. With
  // neither there is one view, read with no flag and filed as the 32-bit one, and control64 stays
  // empty.
  findings.twoViews = cli::RunsUnderWow64() || sizeof(void*) == 8;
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
  std::vector<CheckLine> lines;
  // With no registration read by 32-bit browsers at all, the plug-in check
  // says so; a line per view would say it again.
  if (AnyServes(findings, View::kShared) || AnyServes(findings, View::k32Bit)) {
    // One serving registration in either view is enough for both lines; the view without one then
    // says that none serves.
    lines = {JudgeView(findings, View::kShared), JudgeView(findings, View::k32Bit)};
  }
  if (!findings.twoViews) return lines;
  lines.push_back(JudgeView(findings, View::k64Bit));
  // The 32-bit view's class is the companion control class check's own (a
  // 32-bit npzhost reads that view). A 64-bit plug-in that 64-bit browsers
  // load needs the 64-bit control: then that is the 64-bit class's one line.
  for (const ViewRegistration& registration : findings.registrations) {
    // The first match ends the list, so several x64 registrations still give one control line;
    // HKEY_CURRENT_USER comes first in the findings. An x64 DLL in the 32-bit view alone does not
    // count, since 64-bit browsers do not read that view.
    if (registration.serves && registration.arch == cli::PeArch::kX64 &&
        registration.view != View::k32Bit) {
      lines.push_back(Judge64BitControl(registration, findings.control64));
      return lines;
    }
  }
  lines.push_back(JudgeClass64(findings.control64));
  return lines;
}

}  // namespace npzhost::doctor
