// Finds the plug-in file for a MIME type the way an NPAPI browser on Windows
// does, without loading any file: the np*.dll files of the plug-in folders,
// then the Path values of Software\MozillaPlugins\<id> in HKEY_CURRENT_USER
// and HKEY_LOCAL_MACHINE, each file judged by its version resource.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tools/npzhost/discovery/pe_header_check.h"
#include "tools/npzhost/discovery/version_registration.h"

namespace npzhost::cli {

// The registry key the browser reads plug-in registrations from.
extern const wchar_t kMozillaPluginsKey[];

struct DiscoveryPlaces {
  std::vector<std::wstring> folders;  // searched in order, before the registry
  std::vector<HKEY> hives{HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  std::wstring registryKey = kMozillaPluginsKey;  // whose subkeys hold a Path value each
  // The browser that searches: the DLLs it loads, and the registry view it
  // reads, which for the other architecture's browser is not this program's.
  PeArch browser = HostArch();
};

// The folders a default run searches: "plugins" beside the program, then the
// program's own folder.
std::vector<std::wstring> DefaultPluginFolders();
// The folders a run searches: the --plugins-dir folder (UTF-8) alone when
// one is given, the default folders otherwise.
std::vector<std::wstring> PluginFolders(const std::string& pluginsDir);
// What --plugins-dir does, for the help of each command that takes it.
inline constexpr char kPluginsDirHelp[] =
    "search np*.dll in DIR only (default: plugins\\ beside npzhost.exe, then its folder), then "
    "Software\\MozillaPlugins in HKCU and HKLM";

// OtherArchitecture: a DLL that serves the type but is built for the other of
// x86 and x64, skipped as a browser of this host's architecture skips it.
enum class CandidateState { Serves, OtherTypes, NoRegistration, Missing, OtherArchitecture };

struct Candidate {
  std::wstring path;                 // full path; one candidate per file
  std::vector<std::string> sources;  // "folder C:\x\", "HKEY_CURRENT_USER\Software\MozillaPlugins\id"
  CandidateState state = CandidateState::Missing;
  PluginRegistration registration;
  std::string note;  // why it does not serve the type
  PeArch arch = PeArch::kUnknown;  // x86 or x64, from its headers
};

struct Discovery {
  std::vector<Candidate> candidates;  // in search order
  int chosen = -1;                    // first candidate that serves the type, or -1
  std::vector<std::string> notes;     // registry keys without a usable Path, and the like
  // Each folder and key looked at and what it held: "folder C:\x\: 2 np*.dll files",
  // "registry HKEY_LOCAL_MACHINE\Software\MozillaPlugins [32-bit view: ...]: absent".
  std::vector<std::string> looked;

  const Candidate* Chosen() const { return chosen < 0 ? nullptr : &candidates[chosen]; }
  // The first candidate skipped for its architecture, or null.
  const Candidate* OtherArchitecture() const;
};

Discovery DiscoverPlugin(const DiscoveryPlaces& places, const std::string& mimeType);

// "serves application/zomtri", "serves only application/x-other", "no such file" ...
std::string DescribeCandidate(const Candidate& candidate);

// "folder C:\\x\\; registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\id"
std::string DescribeSources(const Candidate& candidate);

// When two files, or two MozillaPlugins keys, serve the type: every
// registration and which one wins. Empty otherwise.
std::string DescribeDuplicates(const Discovery& discovery, const std::string& mimeType);

}  // namespace npzhost::cli
