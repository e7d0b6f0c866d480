// A browser's profiles.ini: one [ProfileN] section per profile, its folder
// in Path, relative to the file's own folder when IsRelative=1.
#pragma once

#include <string>
#include <vector>

namespace npzhost::doctor {

struct BrowserProfile {
  std::string name;     // Name=, or the section's name when it has none
  std::wstring folder;  // full path
};

// The profiles of the file's text; `iniFolder` ends in a backslash.
std::vector<BrowserProfile> ParseProfilesIni(const std::string& text, const std::wstring& iniFolder);

}  // namespace npzhost::doctor
