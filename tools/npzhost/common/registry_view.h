// Which registry view an open by a 32-bit program (the plug-in, npzhost)
// reaches. On 64-bit Windows such a program sees the 32-bit view of
// HKEY_LOCAL_MACHINE\Software, kept in HKEY_LOCAL_MACHINE\Software\Wow6432Node,
// while HKEY_CURRENT_USER\Software is shared by both views (Windows 7 and
// later). A key written by a 64-bit program under HKEY_LOCAL_MACHINE\Software
// is therefore out of the plug-in's sight.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace npzhost::cli {

enum class RegistryView {
  Shared,  // the same key for 32- and 64-bit programs
  Bit32,   // the 32-bit view of a redirected key
  Only,    // 32-bit Windows: there is one view
};

struct ReachedKey {
  RegistryView view;
  std::string path;  // "HKEY_LOCAL_MACHINE\Software\Wow6432Node\...": the key really opened
};

// True when this 32-bit process runs on 64-bit Windows.
bool RunsUnderWow64();

// Where an open of `path` below `hive` lands for a 32-bit process.
ReachedKey ReachedBy(HKEY hive, const std::string& path, bool underWow64);
// "shared", "32-bit", "only"
const char* ViewName(RegistryView view);
// Opens the key as a 32-bit program does and asks the registry for the name
// of the key reached: "HKEY_LOCAL_MACHINE\Software\WOW6432Node\...", in the
// registry's own case. Empty when the key cannot be opened. It shows the
// redirection that happened rather than the one expected (Wine, for one,
// also redirects HKEY_CURRENT_USER\Software once it holds a Wow6432Node key).
std::optional<std::string> OpenedKeyName(HKEY hive, const std::string& path);

// "shared view", or "32-bit view: HKEY_LOCAL_MACHINE\Software\Wow6432Node\..."
// when the key reached is not the one written.
std::string DescribeView(HKEY hive, const std::string& path, bool underWow64);

}  // namespace npzhost::cli
