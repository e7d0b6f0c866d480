// Finds the browsers of browser_catalog.h on this machine: each program
// through its installer's registry keys (both hives, both views) or its
// folder below Program Files, and each profile through profiles.ini below
// %APPDATA%, also when the program is not found.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/npzhost/doctor/browser_catalog.h"
#include "tools/npzhost/doctor/profiles_ini.h"

namespace npzhost::doctor {

struct SearchPlaces {
  std::wstring appData;                      // %APPDATA%, ending in a backslash
  std::vector<std::wstring> programFolders;  // each ending in a backslash
  // The key below each hive that holds Microsoft\Windows\CurrentVersion\App
  // Paths and the installers' keys.
  std::wstring softwareKey = L"Software";
};

// %APPDATA% and the Program Files folders of both architectures.
SearchPlaces DefaultSearchPlaces();

struct BrowserProgram {
  std::wstring path;
  std::string foundIn;  // "registry HKEY_LOCAL_MACHINE\...\App Paths\palemoon.exe [64-bit view]", "folder C:\..."
  uint16_t machine = 0; // of its PE header; 0 when it is no PE file
};

struct FoundBrowser {
  const BrowserKind* kind = nullptr;
  std::optional<BrowserProgram> program;
  std::wstring profilesIni;  // where it is looked for
  bool profilesIniFound = false;
  std::vector<BrowserProfile> profiles;
};

// The browsers with a program or a profiles.ini, in the catalog's order.
std::vector<FoundBrowser> FindBrowsers(const SearchPlaces& places);

// The program's folder, ending in a backslash.
std::wstring ProgramFolder(const BrowserProgram& program);

}  // namespace npzhost::doctor
