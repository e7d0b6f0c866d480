/*
 * Reads and changes an allow list kept in the registry, where each entry is a subkey of the list's
 * root and its name is the entry. Listing, adding and removing report Win32 result codes, while
 * EntryExists reduces them to yes or no. StoredEntryName builds on ListEntries to find how an
 * entry is spelled in the list.
 */
#include "tools/npzhost/sites/allow_list_registry.h"

#include "tools/npzhost/common/text_encoding.h"

namespace npz::sites {

ListedEntries ListEntries(const AllowListLocation& location, std::optional<RegistryView> view) {
  ListedEntries listed;
  HKEY root = nullptr;
  listed.result = RegOpenKeyExA(HiveOf(location), RootKeyPath(location).c_str(), 0,
                                KEY_READ | npzhost::cli::ViewFlag(view), &root);
  if (listed.result != ERROR_SUCCESS) return listed;
  listed.realKey = npzhost::cli::RealKeyName(root).value_or(std::string());
  DWORD count = 0;
  DWORD longest = 0;
  listed.result = RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  for (DWORD index = 0; listed.result == ERROR_SUCCESS && index < count; ++index) {
    // The longest length leaves out the terminating NUL, hence the extra byte. A longer name added
    // since the query fails with ERROR_MORE_DATA, which ends the loop and is returned with the
    // names read so far.
    std::string name(longest + 1, '\0');
    // Set anew for each name: the call takes the buffer's size here and overwrites it with the
    // name's length without the NUL.
    DWORD length = static_cast<DWORD>(name.size());
    listed.result =
        RegEnumKeyExA(root, index, &name[0], &length, nullptr, nullptr, nullptr, nullptr);
    if (listed.result == ERROR_NO_MORE_ITEMS) {  // the list shrank while we read it
      listed.result = ERROR_SUCCESS;
      break;
    }
    name.resize(length);
    listed.names.push_back(name);
  }
  RegCloseKey(root);
  return listed;
}

// An entry already there also succeeds, with `created` false; missing parent keys are made on the
// way. On failure `created` is left untouched.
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

LONG RemoveEntry(const AllowListLocation& location, const std::string& name,
                 std::optional<RegistryView> view) {
  HKEY root = nullptr;
  // Deleting a tree needs the right to enumerate and to delete; KEY_SET_VALUE lets it take the
  // values as well.
  const REGSAM access = KEY_READ | KEY_SET_VALUE | DELETE | npzhost::cli::ViewFlag(view);
  LONG result = RegOpenKeyExA(HiveOf(location), RootKeyPath(location).c_str(), 0, access, &root);
  if (result != ERROR_SUCCESS) return result;
  // RegDeleteTree reports a missing key in several ways; the open says it plainly.
  HKEY entry = nullptr;
  // A missing entry ends here with ERROR_FILE_NOT_FOUND, which the caller receives.
  result = RegOpenKeyExA(root, name.c_str(), 0, KEY_READ, &entry);
  if (result == ERROR_SUCCESS) {
    RegCloseKey(entry);
    result = RegDeleteTreeA(root, name.c_str());
  }
  RegCloseKey(root);
  return result;
}

// Answers false for any failed open, so an entry that may not be read looks the same as a missing
// one.
bool EntryExists(const AllowListLocation& location, const std::string& name,
                 std::optional<RegistryView> view) {
  // Longer than the registry can count, a path could wrap round to a shorter key.
  const std::string path = EntryKeyPath(location, name);
  if (path.size() > npz::kLongestKeyPath) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HiveOf(location), path.c_str(), 0,
                    KEY_READ | npzhost::cli::ViewFlag(view), &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Compares by ordinal value ignoring case, in the way the registry matches key names: asked for
// "Example.COM" with "example.com" stored, it returns "example.com". Without a match, or when the
// list cannot be opened, the name comes back as given.
std::string StoredEntryName(const AllowListLocation& location, const std::string& name) {
  const std::wstring wanted = npzhost::cli::Wide(name);
  for (const std::string& stored : ListEntries(location).names) {
    const std::wstring candidate = npzhost::cli::Wide(stored);
    if (CompareStringOrdinal(candidate.c_str(), static_cast<int>(candidate.size()), wanted.c_str(),
                             static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL) {
      return stored;
    }
  }
  return name;
}

}  // namespace npz::sites
