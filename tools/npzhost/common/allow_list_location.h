// Where one allow list lives: a hive and one of the two roots the plug-in
// looks below, named once for every job that reads or writes the lists.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "module/site/allow_list_roots.h"

namespace npzhost::cli {

struct AllowListLocation {
  bool machine = false;  // HKEY_LOCAL_MACHINE instead of HKEY_CURRENT_USER
  bool wow64 = false;    // npz::kAllowListRootWow64 instead of npz::kAllowListRoot
};

// The plug-in's four places, in the order it opens them for each level.
inline constexpr AllowListLocation kPluginPlaces[] = {
    {false, false}, {true, false}, {false, true}, {true, true}};

HKEY HiveOf(const AllowListLocation& location);
const char* RootOf(const AllowListLocation& location);
// The root without its final backslash, for opening the list itself.
std::string RootKeyPath(const AllowListLocation& location);
// The key of one entry: the root followed by the name's bytes, unchanged.
std::string EntryKeyPath(const AllowListLocation& location, const std::string& name);
// "HKEY_CURRENT_USER\Software\...\AllowedDomains", for messages.
std::string DisplayPath(const AllowListLocation& location);

// On 64-bit Windows the fourth place is the second again: the 32-bit view of
// HKEY_LOCAL_MACHINE\Software is HKEY_LOCAL_MACHINE\Software\Wow6432Node.
bool IsSecondPlaceAgain(const AllowListLocation& location, bool underWow64);

// Where an administrator must write entries for the plug-in to see them, for
// the help of every command that speaks of the allow list. Ends in a line feed.
extern const char kWhereEntriesMustBeWritten[];

struct AllowListEntry {
  AllowListLocation location;
  std::string name;  // the key name below the root: a level of a host name, or "*"
};

// The entry a key path below `hive` names, the roots compared without regard
// to case as the registry compares them; nothing for a key that is not
// directly below a root (a root itself, a subkey of an entry, any other key).
std::optional<AllowListEntry> EntryOfKey(HKEY hive, const std::string& path);

}  // namespace npzhost::cli
