#include "module/site/allowed_site.h"

#include <windows.h>

#include "module/common/scoped_hkey.h"
#include "module/site/allow_list_roots.h"
#include "module/site/key_paths.h"

namespace npz {

namespace {

constexpr uint32_t kRootLength = sizeof(kAllowListRoot) - 1;
constexpr uint32_t kRootWow64Length = sizeof(kAllowListRootWow64) - 1;

const char kWildcard[] = "*";

bool KeyExists(HKEY hive, const char* path) {
  ScopedHKey key;
  return key.Open(hive, path, KEY_READ) == ERROR_SUCCESS;  // closed at once
}

// The four places of a name, in order; the first success ends the test. Any
// failed open only means "not found here".
bool EntryExists(KeyPaths& paths, const char* name, uint32_t length) {
  paths.SetName(name, length);
  const char* path = paths.WithRoot(kAllowListRoot, kRootLength);
  if (KeyExists(HKEY_CURRENT_USER, path) || KeyExists(HKEY_LOCAL_MACHINE, path)) return true;
  path = paths.WithRoot(kAllowListRootWow64, kRootWow64Length);
  return KeyExists(HKEY_CURRENT_USER, path) || KeyExists(HKEY_LOCAL_MACHINE, path);
}

}  // namespace

// A loop, so that no host name can exhaust the stack. It makes the opens of
// the recursive definition in the same order: each level's own entry from the
// full name down to the last label, then "*" once for every level but "*".
SiteDecision IsSiteAllowed(const ByteString& name) {
  const char* bytes = name.Data();
  const uint32_t length = name.Length();
  KeyPaths paths;
  const uint32_t longestLevel = length < kLongestLevelWithEntry ? length : kLongestLevelWithEntry;
  if (!paths.Reserve(longestLevel)) return SiteDecision::kOutOfMemory;

  // A NUL would cut the key path short and a backslash would reach a subkey:
  // a level holding either has no entry of its own. Nor has a level too long
  // for its key path to be counted by the registry: that path is never
  // handed over, whatever the platform would make of it.
  uint32_t firstCleanLevel = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (bytes[i] == '\0' || bytes[i] == '\\') firstCleanLevel = i + 1;
  }

  uint32_t wildcardTests = 0;
  uint32_t start = 0;
  for (;;) {
    const uint32_t levelLength = length - start;
    const bool hasOwnEntry =
        levelLength > 0 && levelLength <= kLongestLevelWithEntry && start >= firstCleanLevel;
    if (hasOwnEntry && EntryExists(paths, bytes + start, levelLength)) {
      return SiteDecision::kAllowed;
    }
    if (!(levelLength == 1 && bytes[start] == '*')) ++wildcardTests;
    uint32_t dot = start;
    while (dot < length && bytes[dot] != '.') ++dot;
    if (dot == length) break;
    start = dot + 1;
  }

  for (; wildcardTests > 0; --wildcardTests) {
    if (EntryExists(paths, kWildcard, 1)) return SiteDecision::kAllowed;
  }
  return SiteDecision::kRefused;
}

}  // namespace npz
