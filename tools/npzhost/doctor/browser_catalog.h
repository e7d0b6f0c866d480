// The NPAPI browsers doctor knows: where each keeps its program and its
// profiles on Windows.
#pragma once

#include <vector>

namespace npzhost::doctor {

struct BrowserKind {
  const char* name;       // "Pale Moon"
  const wchar_t* program; // "palemoon.exe"
  // Below %APPDATA%: the folder of profiles.ini.
  const wchar_t* appData;
  // Below Software in HKCU and HKLM: the installer's key, whose
  // <version>\Main subkeys name the program in PathToExe.
  std::vector<const wchar_t*> installKeys;
  // Below each Program Files folder.
  std::vector<const wchar_t*> folders;
  // A 64-bit build loads no plug-in but Flash and Silverlight.
  bool sixtyFourBitLoadsOnlyFlash;
  // Builds of any update channel but "esr" load no plug-in but Flash from
  // version 52 on.
  bool onlyEsrLoadsPlugins;
};

const std::vector<BrowserKind>& KnownBrowsers();

}  // namespace npzhost::doctor
