// Reads and edits one allow list in the registry. Without a view keys are
// opened as the plug-in opens them: npzhost is a 32-bit program too, so it
// sees the same (redirected) keys. Results are Win32 error codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/npzhost/common/allow_list_location.h"
#include "tools/npzhost/common/registry_view.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;
using npzhost::cli::RegistryView;

struct ListedEntries {
  LONG result = ERROR_SUCCESS;  // ERROR_FILE_NOT_FOUND: there is no list
  std::vector<std::string> names;  // in registry order
  std::string realKey;             // RealKeyName of the root, when it was opened and named
};

ListedEntries ListEntries(const AllowListLocation& location,
                          std::optional<RegistryView> view = std::nullopt);

// Creates the entry's key (and the root, if missing). *created tells whether
// the key is new or was already there.
LONG AddEntry(const AllowListLocation& location, const std::string& name, bool* created);

// Deletes the entry's key with anything below it. ERROR_FILE_NOT_FOUND: the
// name is not on the list.
LONG RemoveEntry(const AllowListLocation& location, const std::string& name,
                 std::optional<RegistryView> view = std::nullopt);

// True when the entry's key exists in the given view.
bool EntryExists(const AllowListLocation& location, const std::string& name,
                 std::optional<RegistryView> view = std::nullopt);

// The entry's key name as the registry stores it ("shop.example" for a
// lookup of "SHOP.EXAMPLE": key names compare without regard to case);
// `name` itself when the list cannot be read or holds no such key.
std::string StoredEntryName(const AllowListLocation& location, const std::string& name);

}  // namespace npz::sites
