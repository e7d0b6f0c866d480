// Where one allow list lives: a hive and one of the two roots the plug-in
// looks below.
#pragma once

#include <windows.h>

#include <string>

#include "module/site/allow_list_roots.h"

namespace npz::sites {

// The roots the plug-in opens, taken from the plug-in itself.
using npz::kAllowListRoot;
using npz::kAllowListRootWow64;

struct AllowListLocation {
  bool machine = false;  // HKEY_LOCAL_MACHINE instead of HKEY_CURRENT_USER
  bool wow64 = false;    // kAllowListRootWow64 instead of kAllowListRoot
};

HKEY HiveOf(const AllowListLocation& location);
const char* RootOf(const AllowListLocation& location);
// The root without its final backslash, for opening the list itself.
std::string RootKeyPath(const AllowListLocation& location);
// The key of one entry: the root followed by the name's bytes, unchanged.
std::string EntryKeyPath(const AllowListLocation& location, const std::string& name);
// "HKEY_CURRENT_USER\Software\...\AllowedDomains", for messages.
std::string DisplayPath(const AllowListLocation& location);

}  // namespace npz::sites
