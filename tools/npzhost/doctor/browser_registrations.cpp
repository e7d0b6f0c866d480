/*
 * Lists the plug-in keys one browser architecture sees and inspects the file behind each. Every
 * subkey of both hives becomes an entry, which is then marked as the plug-in's own or another's,
 * so callers filter the list rather than the registry. The file-name rules here are shared by the
 * registration check and the folder scan, which keeps their idea of a loadable DLL the same.
 */
#include "tools/npzhost/doctor/browser_registrations.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "host/platform_probe.h"
#include "tools/npzhost/common/registry_value.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/doctor/doctor_checks.h"
#include "tools/npzhost/operations/operations_command.h"

namespace npzhost::doctor {

namespace {

// Needs `id` and `path` filled in beforehand, and reads the version resource before deciding
// `ours`, which depends on it. Any one of three signs is enough: the key's id, the file name or
// the MIME type. A key whose DLL has been deleted is therefore still recognised by its id or file
// name and can be reported as broken.
void Judge(RegisteredFile* file) {
  file->exists = GetFileAttributesW(file->path.c_str()) != INVALID_FILE_ATTRIBUTES;
  file->machine = cli::PeMachine(file->path);
  if (file->exists) {
    file->readable = cli::ReadPluginRegistration(file->path, &file->registration, &file->registrationError);
  }
  file->ours = file->id == kPluginId || cli::AsciiLower(FileNameOf(file->path)) == L"npzomtri.dll" ||
               (file->readable && file->registration.Serves(cli::kPluginMimeType));
}

}  // namespace

std::vector<RegisteredFile> ReadRegistrations(bool sixtyFourBit, const std::wstring& registryKey) {
  std::vector<RegisteredFile> files;
  // The flag is passed for both hives; HKEY_CURRENT_USER shows the same keys with either one,
  // hence "shared view" in the key text below.
  const REGSAM view = sixtyFourBit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  const char* viewName = sixtyFourBit ? "64-bit view" : "32-bit view";
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY plugins = nullptr;
    if (RegOpenKeyExW(hive, registryKey.c_str(), 0, KEY_READ | view, &plugins) != ERROR_SUCCESS) continue;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      // Set again in each round, because the call replaces it with the length of the name it
      // returned.
      DWORD length = 256;
      if (RegEnumKeyExW(plugins, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        break;
      }
      HKEY entry = nullptr;
      RegisteredFile file;
      // A subkey that cannot be opened or has no Path is still recorded, with an empty path, so
      // that the report can name the key.
      if (RegOpenKeyExW(plugins, name, 0, KEY_READ | view, &entry) == ERROR_SUCCESS) {
        cli::ReadStringValue(entry, L"Path", &file.path);
        RegCloseKey(entry);
      }
      file.id = cli::Utf8(name);
      file.key = std::string(HiveName(hive)) + "\\" + cli::Utf8(registryKey) + "\\" + file.id + " [" +
                 (hive == HKEY_CURRENT_USER ? "shared view" : viewName) + "]";
      Judge(&file);
      files.push_back(file);
    }
    RegCloseKey(plugins);
  }
  return files;
}

std::wstring FileNameOf(const std::wstring& path) {
  // Accepts both kinds of slash; a path without one is a file name already.
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool BrowserLoadsFileName(const std::wstring& name) {
  const std::wstring lower = cli::AsciiLower(name);
  const size_t dot = lower.rfind(L'.');
  // Seven characters is the shortest name that fits, as in npx.dll; np.dll has six and is refused.
  if (lower.size() < 7 || dot == std::wstring::npos || lower.substr(dot) != L".dll") return false;
  if (lower.compare(0, 2, L"np") != 0) return false;
  // Names that begin with npoji or npjava are refused although they match np*.dll.
  return lower.compare(0, 5, L"npoji") != 0 && lower.compare(0, 6, L"npjava") != 0;
}

std::vector<std::wstring> OtherPluginFiles(const std::wstring& path) {
  std::vector<std::wstring> others;
  // Keeps the trailing slash: C:\p\npx.dll gives C:\p\, ready for a pattern or a name to be added.
  const std::wstring folder = path.substr(0, path.size() - FileNameOf(path).size());
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"np*.dll").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return others;
  do {
    const std::wstring name = entry.cFileName;
    // The pattern alone is not enough: Windows also matches it against short 8.3 names, and it
    // lets through the prefixes that BrowserLoadsFileName refuses.
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && BrowserLoadsFileName(name) &&
        cli::AsciiLower(name) != cli::AsciiLower(FileNameOf(path))) {
      others.push_back(folder + name);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // The file system promises no order, so sorting keeps the report the same from run to run.
  std::sort(others.begin(), others.end());
  return others;
}

// Cuts the extension and then everything after the last letter before it: npzomtri32.dll becomes
// "npzomtri", and so does NPZOMTRI.dll after lowering.
std::string NiceFileName(const std::wstring& fileName) {
  std::string name = cli::Utf8(fileName);
  size_t length = name.rfind('.');
  if (length == std::string::npos) length = name.size();
  while (length > 0 && !std::isalpha(static_cast<unsigned char>(name[length - 1]))) --length;
  // A name with no letter before the extension, such as 123.dll, is kept whole rather than cut to
  // nothing.
  if (length > 0) name.resize(length);
  return cli::AsciiLower(name);
}

}  // namespace npzhost::doctor
