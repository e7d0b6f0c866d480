// Registry views as a 32-bit program (the plug-in, npzhost) meets them. On
// 64-bit Windows such a program sees the 32-bit view of
// HKEY_LOCAL_MACHINE\Software, kept in HKEY_LOCAL_MACHINE\Software\Wow6432Node,
// while HKEY_CURRENT_USER\Software is shared by both views (Windows 7 and
// later). A key written by a 64-bit program under HKEY_LOCAL_MACHINE\Software
// is therefore out of the plug-in's sight.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace npzhost::cli {

// True when this 32-bit process runs on 64-bit Windows (or in a 64-bit Wine
// prefix), where the registry has two views.
bool RunsUnderWow64();

enum class RegistryView {
  kShared,  // the same key for 32- and 64-bit programs
  k32Bit,   // the 32-bit view of a redirected key
  k64Bit,   // the 64-bit view of a redirected key, which only the 64-bit plug-in opens
  kOnly,    // 32-bit Windows: there is one view
};

// "shared", "32-bit", "64-bit", "only"
const char* ViewName(RegistryView view);

// The flag that opens a key in `view`. No view (std::nullopt) opens the key
// as the plug-in does, without a flag, and so does a view that is not one of two.
REGSAM ViewFlag(std::optional<RegistryView> view);

struct ReachedKey {
  RegistryView view;
  std::string path;  // "HKEY_LOCAL_MACHINE\Software\Wow6432Node\...": the key really opened
};

// Where an open of `path` below `hive` lands for this process: redirected for
// a 32-bit one under Wow64 (`underWow64`); for a 64-bit one each path reaches
// itself, HKEY_LOCAL_MACHINE\Software in the 64-bit view and its Wow6432Node
// key in the 32-bit view (`sixtyFourBit`, by default the build's own).
ReachedKey ReachedBy(HKEY hive, const std::string& path, bool underWow64,
                     bool sixtyFourBit = sizeof(void*) == 8);

// "shared view", or "32-bit view: HKEY_LOCAL_MACHINE\Software\Wow6432Node\..."
// when the key reached is not the one written, by a program of this build's
// architecture or, with `sixtyFourBit`, of the one it names.
std::string DescribeView(HKEY hive, const std::string& path, bool underWow64,
                         bool sixtyFourBit = sizeof(void*) == 8);

// The registry's own name of an open key, "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\..."
// in the registry's case: it tells two paths that reach one key apart from two
// keys, and shows the redirection that happened rather than the one expected
// (Wine, for one, also redirects HKEY_CURRENT_USER\Software once it holds a
// Wow6432Node key). Empty when the system does not say.
std::optional<std::string> RealKeyName(HKEY key);
// Opens the key as the plug-in does and gives its RealKeyName; empty when the
// key cannot be opened.
std::optional<std::string> OpenedKeyName(HKEY hive, const std::string& path);

}  // namespace npzhost::cli
