// `npzhost doctor` on a machine with both plug-ins: the MozillaPlugins
// registrations in each registry view with the architecture of each DLL, and
// the companion control's class in each view. A 32-bit browser reads the
// 32-bit view of HKEY_LOCAL_MACHINE and a 64-bit browser the 64-bit one (both
// read HKEY_CURRENT_USER); each loads only DLLs of its own architecture, and a
// 64-bit plug-in can create only a 64-bit control.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/doctor/doctor_checks.h"

namespace npzhost::doctor {

enum class View { kShared, k32Bit, k64Bit };

struct ViewRegistration {
  View view;
  std::string key;    // "HKEY_LOCAL_MACHINE\Software\MozillaPlugins\<id>"
  std::string path;   // its Path value (UTF-8)
  cli::PeArch arch;   // of the file, kUnknown when it cannot be read as a PE file
  bool serves;        // its version resource names the plug-in's MIME type
};

struct ClassServer {
  std::string path;  // InprocServer32's default value (UTF-8)
  cli::PeArch arch;
};

struct ArchitectureFindings {
  bool twoViews = false;  // 64-bit Windows: HKEY_LOCAL_MACHINE has a 64-bit view
  std::vector<ViewRegistration> registrations;  // serving or not, in view order
  std::optional<ClassServer> control32, control64;
};

// Reads Software\MozillaPlugins (`pluginsKey`) below HKEY_CURRENT_USER and
// below both views of HKEY_LOCAL_MACHINE, and `classKey` (below
// HKEY_CLASSES_ROOT) in both views.
ArchitectureFindings ReadArchitectures(const std::wstring& pluginsKey,
                                       const std::wstring& classKey);
ArchitectureFindings ReadArchitectures();

// One verdict per fact: a line per view with its registrations of the
// plug-in and their architecture (a DLL in the view of the other architecture
// is a warning: those browsers skip it; no lines for HKEY_CURRENT_USER and
// the 32-bit view when neither holds one, which the plug-in check reports),
// and one line for the 64-bit view's control class: as the control of a
// registered 64-bit plug-in (a problem when missing or not a 64-bit DLL, with
// what to do), else on its own. The 32-bit view's class is the companion
// control class check's.
std::vector<CheckLine> JudgeArchitectures(const ArchitectureFindings& findings);

}  // namespace npzhost::doctor
