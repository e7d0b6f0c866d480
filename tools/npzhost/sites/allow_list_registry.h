// Reads and edits one allow list in the registry. Keys are opened without a
// view flag, as the plug-in opens them, so a 32-bit caller sees the same
// (redirected) keys the plug-in sees. Results are Win32 error codes.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/sites/allow_list_location.h"

namespace npz::sites {

// The entry names in registry order. ERROR_FILE_NOT_FOUND: there is no list.
LONG ListEntries(const AllowListLocation& location, std::vector<std::string>* names);

// Creates the entry's key (and the root, if missing). *created tells whether
// the key is new or was already there.
LONG AddEntry(const AllowListLocation& location, const std::string& name, bool* created);

// Deletes the entry's key with anything below it. ERROR_FILE_NOT_FOUND: the
// name is not on the list.
LONG RemoveEntry(const AllowListLocation& location, const std::string& name);

}  // namespace npz::sites
