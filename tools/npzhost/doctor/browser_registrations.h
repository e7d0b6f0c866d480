// The MozillaPlugins registrations one browser reads: HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, each in the registry view of the browser's
// architecture. The browser takes the folder of each Path that ends in
// ".dll" and loads every np*.dll in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/npzhost/discovery/version_registration.h"

namespace npzhost::doctor {

struct RegisteredFile {
  std::wstring path;     // the Path value, expanded
  std::string key;       // "HKEY_CURRENT_USER\Software\MozillaPlugins\<id> [64-bit view]"
  std::string id;        // the subkey's name
  uint16_t machine = 0;  // of the file's PE header; 0 when missing or no PE file
  bool exists = false;
  bool readable = false;  // its version resource's 040904E4 table names a MIMEType
  cli::PluginRegistration registration;
  std::string registrationError;
  // Under the plug-in's id, named npzomtri.dll, or serving its type.
  bool ours = false;
};

// `sixtyFourBit` chooses the view; `registryKey` is Software\MozillaPlugins
// (tests give keys of their own).
std::vector<RegisteredFile> ReadRegistrations(bool sixtyFourBit, const std::wstring& registryKey);

// The browsers' rule for files in a plug-in folder: "np" at the start,
// ".dll" at the end, at least seven characters, and not npoji*/npjava*.
bool BrowserLoadsFileName(const std::wstring& name);

// The other np*.dll files of the folder of `path`, which the browser loads too.
std::vector<std::wstring> OtherPluginFiles(const std::wstring& path);

// The name behind plugin.state.<name>: the file name without its extension
// and the characters before it that are not letters, in lower case
// ("npzomtri.dll" -> "npzomtri", "NPSWF32_25.dll" -> "npswf").
std::string NiceFileName(const std::wstring& fileName);

std::wstring FileNameOf(const std::wstring& path);

}  // namespace npzhost::doctor
