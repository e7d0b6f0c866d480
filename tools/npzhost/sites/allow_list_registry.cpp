#include "tools/npzhost/sites/allow_list_registry.h"

namespace npz::sites {

LONG ListEntries(const AllowListLocation& location, std::vector<std::string>* names) {
  names->clear();
  HKEY root = nullptr;
  LONG result = RegOpenKeyExA(HiveOf(location), RootKeyPath(location).c_str(), 0, KEY_READ, &root);
  if (result != ERROR_SUCCESS) return result;
  DWORD count = 0;
  DWORD longest = 0;
  result = RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
  for (DWORD index = 0; result == ERROR_SUCCESS && index < count; ++index) {
    std::string name(longest + 1, '\0');
    DWORD length = static_cast<DWORD>(name.size());
    result = RegEnumKeyExA(root, index, &name[0], &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) {  // the list shrank while we read it
      result = ERROR_SUCCESS;
      break;
    }
    name.resize(length);
    names->push_back(name);
  }
  RegCloseKey(root);
  return result;
}

LONG AddEntry(const AllowListLocation& location, const std::string& name, bool* created) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG result =
      RegCreateKeyExA(HiveOf(location), EntryKeyPath(location, name).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, &disposition);
  if (result != ERROR_SUCCESS) return result;
  RegCloseKey(key);
  *created = disposition == REG_CREATED_NEW_KEY;
  return ERROR_SUCCESS;
}

LONG RemoveEntry(const AllowListLocation& location, const std::string& name) {
  return RegDeleteTreeA(HiveOf(location), EntryKeyPath(location, name).c_str());
}

}  // namespace npz::sites
