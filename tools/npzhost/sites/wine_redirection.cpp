/*
 * Detects Wine by an export that its ntdll adds, and looks up and deletes keys below
 * HKEY_CURRENT_USER. Its registry calls pass KEY_WOW64_64KEY, so the existence check, the
 * emptiness test and the deletion see the same tree. Pruning climbs from the allow-list root and
 * then looks for the top key again, so its answer tells what is there, not whether this call
 * deleted anything.
 */
#include "tools/npzhost/sites/wine_redirection.h"

#include <windows.h>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

const char kCurrentUserWow64Node[] = "Software\\Wow6432Node";

bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

bool CurrentUserWow64NodeExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kCurrentUserWow64Node, 0, KEY_READ | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

namespace {

// True for a key of the 64-bit view with neither subkeys nor values.
bool KeyIsEmpty(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  // Starting at 1 makes a failed query count as not empty, so the key is kept.
  DWORD subkeys = 1, values = 1;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return subkeys == 0 && values == 0;
}

}  // namespace

bool PruneEmptyCurrentUserWow64Node() {
  std::string path = RootKeyPath(npzhost::cli::AllowListLocation{false, true});
  const size_t stop = std::string(kCurrentUserWow64Node).size();
  // A key that holds anything ends the walk up: nothing of anyone else goes.
  while (path.size() >= stop && KeyIsEmpty(path)) {
    // RegDeleteKeyExA refuses a key with subkeys but deletes one that has values, hence the
    // KeyIsEmpty test first.
    if (RegDeleteKeyExA(HKEY_CURRENT_USER, path.c_str(), KEY_WOW64_64KEY, 0) != ERROR_SUCCESS) {
      break;
    }
    const size_t cut = path.rfind('\\');
    // `stop` is 20, the length of Software\Wow6432Node. A cut at 20 leaves that key as the last
    // candidate; the next cut, at 8, ends the loop before Software itself is tried.
    if (cut == std::string::npos || cut < stop) break;
    path.resize(cut);
  }
  return !CurrentUserWow64NodeExists();
}

std::string WineRedirectionWarning() {
  return "under Wine, HKEY_CURRENT_USER\\Software\\Wow6432Node makes Wine redirect all of "
         "HKEY_CURRENT_USER\\Software for 32-bit programs: the plug-in's MozillaPlugins "
         "registration and the entries of the first root vanish for it (64-bit Windows keeps "
         "it an ordinary key)";
}

}  // namespace npz::sites
