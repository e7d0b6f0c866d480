/*
 * Builds the list of installed browsers by going through the catalog's kinds in order. For each
 * kind the registry is asked first and the Program Files folders only when it gives nothing;
 * profiles.ini is read separately, whatever the outcome. A registry entry or folder counts only
 * when the program file is there, so a key left behind by an uninstalled browser does not end the
 * search. The folders in SearchPlaces must already end in a backslash, because paths are made from
 * them by plain concatenation.
 */
#include "tools/npzhost/doctor/browser_search.h"

#include <shlobj.h>

#include "host/platform_probe.h"
#include "tools/npzhost/common/registry_value.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/whole_file.h"
#include "tools/npzhost/discovery/pe_header_check.h"

namespace npzhost::doctor {

namespace {

std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  // When the value does not fit, the call returns the size it needs instead of a copied length, so
  // a result of MAX_PATH or more means the buffer holds nothing usable. Unset and too long both
  // give an empty string.
  return length && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct View {
  REGSAM flag;
  const char* name;
};
// A browser of either architecture may have installed it.
constexpr View kViews[] = {{KEY_WOW64_64KEY, "64-bit view"}, {KEY_WOW64_32KEY, "32-bit view"}};

std::string KeyName(HKEY hive, const std::wstring& path, const View& view) {
  return "registry " + std::string(HiveName(hive)) + "\\" + cli::Utf8(path) + " [" + view.name + "]";
}

// A path value, without the quotes some installers put around it.
bool ReadPath(HKEY hive, const std::wstring& path, REGSAM view, const wchar_t* name,
              std::wstring* value) {
  HKEY key = nullptr;
  // The view flag is always passed on, so the answer does not depend on whether npzhost itself is
  // a 32-bit or a 64-bit program.
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  const bool read = cli::ReadStringValue(key, name, value);
  RegCloseKey(key);
  // At least two characters, or a lone quote would count as both the opening and the closing one.
  if (read && value->size() >= 2 && value->front() == L'"' && value->back() == L'"') {
    *value = value->substr(1, value->size() - 2);
  }
  return read;
}

std::vector<std::wstring> Subkeys(HKEY hive, const std::wstring& path, REGSAM view) {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Set again on each turn: the call replaces the buffer size with the length of the name. 256
    // holds the longest key name, 255 characters, and its terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

BrowserProgram Program(const std::wstring& path, const std::string& foundIn) {
  return {path, foundIn, cli::PeMachine(path)};
}

// App Paths\<program>, then <install key>\<version>\Main\PathToExe, in
// HKCU then HKLM, the 64-bit view before the 32-bit one.
std::optional<BrowserProgram> FromRegistry(const BrowserKind& kind, const SearchPlaces& places) {
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (const View& view : kViews) {
      const std::wstring appPath = places.softwareKey +
                                   L"\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + kind.program;
      std::wstring path;
      if (ReadPath(hive, appPath, view.flag, nullptr, &path) && IsFile(path)) {
        return Program(path, KeyName(hive, appPath, view));
      }
      for (const wchar_t* installKey : kind.installKeys) {
        const std::wstring vendor = places.softwareKey + L"\\" + installKey;
        // Versions come in the order the registry enumerates them, unsorted; of several installed,
        // the first whose program file exists is taken.
        for (const std::wstring& version : Subkeys(hive, vendor, view.flag)) {
          const std::wstring main = vendor + L"\\" + version + L"\\Main";
          if (ReadPath(hive, main, view.flag, L"PathToExe", &path) && IsFile(path)) {
            return Program(path, KeyName(hive, main, view));
          }
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<BrowserProgram> FromFolders(const BrowserKind& kind, const SearchPlaces& places) {
  for (const std::wstring& programFiles : places.programFolders) {
    for (const wchar_t* folder : kind.folders) {
      const std::wstring path = programFiles + folder + L"\\" + kind.program;
      if (IsFile(path)) return Program(path, "folder " + cli::Utf8(programFiles + folder + L"\\"));
    }
  }
  return std::nullopt;
}

}  // namespace

SearchPlaces DefaultSearchPlaces() {
  SearchPlaces places;
  wchar_t appData[MAX_PATH];
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
    places.appData = WithSlash(appData);
  }
  // ProgramW6432 names the 64-bit folder even in a 32-bit process, where ProgramFiles is the same
  // folder as ProgramFiles(x86). One of the three is therefore usually a repeat, dropped by the
  // comparison without regard to case.
  for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles(x86)", L"ProgramFiles"}) {
    const std::wstring folder = WithSlash(Environment(name));
    // An unset variable counts as known already, so no empty folder enters the list.
    bool known = folder.empty();
    for (const std::wstring& seen : places.programFolders) {
      known = known || cli::AsciiLower(seen) == cli::AsciiLower(folder);
    }
    if (!known) places.programFolders.push_back(folder);
  }
  return places;
}

std::vector<FoundBrowser> FindBrowsers(const SearchPlaces& places) {
  std::vector<FoundBrowser> browsers;
  for (const BrowserKind& kind : KnownBrowsers()) {
    FoundBrowser browser;
    // A pointer to the catalog's own entry, which must outlive the returned list.
    browser.kind = &kind;
    browser.program = FromRegistry(kind, places);
    if (!browser.program) browser.program = FromFolders(kind, places);
    const std::wstring folder = places.appData + kind.appData + L"\\";
    browser.profilesIni = folder + L"profiles.ini";
    std::string text;
    // Without the application data folder the path would be relative to the current directory, so
    // it is not read.
    if (!places.appData.empty() &&
        cli::ReadWholeFile(browser.profilesIni, &text) == ERROR_SUCCESS) {
      browser.profilesIniFound = true;
      browser.profiles = ParseProfilesIni(text, folder);
    }
    if (browser.program || browser.profilesIniFound) browsers.push_back(std::move(browser));
  }
  return browsers;
}

std::wstring ProgramFolder(const BrowserProgram& program) {
  // For "C:\PM\palemoon.exe" the last separator is at 5, so six characters remain: "C:\PM\". With
  // no separator, npos + 1 wraps to 0 and the result is empty.
  return program.path.substr(0, program.path.find_last_of(L"\\/") + 1);
}

}  // namespace npzhost::doctor
