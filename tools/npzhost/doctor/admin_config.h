// The preferences an installation sets for every profile: the default
// preference files in <program folder>\defaults\pref\*.js, and the
// administrator's configuration file they may name in
// general.config.filename (mozilla.cfg, beside the program), whose bytes
// are shifted by general.config.obscure_value (13 unless set) and whose
// first line is skipped.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/doctor/pref_files.h"

namespace npzhost::doctor {

struct InstallationPrefs {
  std::vector<PrefCall> calls;      // defaults first, then the administrator's file
  std::vector<std::string> read;    // the files read, for the detail of a check
  std::vector<std::string> missing; // a named configuration file that is not there
};

// `programFolder` ends in a backslash.
InstallationPrefs ReadInstallationPrefs(const std::wstring& programFolder);

// The administrator's file as the browser decodes it: each byte less `shift`.
std::string Unobscured(const std::string& bytes, int shift);

}  // namespace npzhost::doctor
