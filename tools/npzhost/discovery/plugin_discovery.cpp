#include "tools/npzhost/discovery/plugin_discovery.h"

#include <algorithm>

#include "host/plugin_library.h"
#include "host/platform_probe.h"
#include "tools/npzhost/common/registry_value.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {

const wchar_t kMozillaPluginsKey[] = L"Software\\MozillaPlugins";

namespace {

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
  return length && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

// Browsers take plug-in files by name: "np" at the start, ".dll" at the end.
bool IsPluginFileName(const std::wstring& name) {
  const std::wstring lower = AsciiLower(name);
  return lower.size() > 6 && lower.compare(0, 2, L"np") == 0 &&
         lower.compare(lower.size() - 4, 4, L".dll") == 0;
}

struct Found {
  std::wstring path;
  std::string source;
};

std::string Count(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ScanFolder(const std::wstring& folder, std::vector<Found>* found,
                std::vector<std::string>* looked) {
  const std::wstring base = WithSlash(FullPath(folder));
  const std::string place = "folder " + Utf8(base) + ": ";
  const DWORD attributes = GetFileAttributesW(base.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    looked->push_back(place + "no such folder");
    return;
  }
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((base + L"np*.dll").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    looked->push_back(place + "no np*.dll file");
    return;
  }
  std::vector<std::wstring> names;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsPluginFileName(entry.cFileName)) {
      names.push_back(entry.cFileName);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // The file system's order differs between machines; the host's should not.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return AsciiLower(a) < AsciiLower(b);
  });
  looked->push_back(place + Count(names.size(), "np*.dll file", "np*.dll files"));
  for (const std::wstring& name : names) found->push_back({base + name, "folder " + Utf8(base)});
}

// The view flag that opens keys as a browser of `browser` does; none for
// this program's own architecture.
REGSAM BrowserView(PeArch browser) {
  if (browser == HostArch()) return 0;
  return browser == PeArch::kX64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

void ScanRegistry(HKEY hive, const std::wstring& key, PeArch browser, std::vector<Found>* found,
                  Discovery* discovery) {
  const bool sixtyFourBit = browser == PeArch::kX64;
  // Windows with two views: a 32-bit browser there is redirected.
  const bool underWow64 = HostArch() == PeArch::kX64 || RunsUnderWow64();
  const std::string place = "registry " + std::string(HiveName(hive)) + "\\" + Utf8(key) + " [" +
                            DescribeView(hive, Utf8(key), underWow64, sixtyFourBit) + "]: ";
  HKEY plugins = nullptr;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ | BrowserView(browser), &plugins) !=
      ERROR_SUCCESS) {
    discovery->looked.push_back(place + "absent");
    return;
  }
  DWORD index = 0;
  for (;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(plugins, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::string where =
        std::string(HiveName(hive)) + "\\" + Utf8(key) + "\\" + Utf8(name);
    HKEY entry = nullptr;
    std::wstring path;
    if (RegOpenKeyExW(plugins, name, 0, KEY_READ, &entry) == ERROR_SUCCESS) {
      if (ReadStringValue(entry, L"Path", &path)) found->push_back({FullPath(path), "registry " + where});
      RegCloseKey(entry);
    }
    if (path.empty()) discovery->notes.push_back("registry " + where + ": no Path value");
  }
  RegCloseKey(plugins);
  discovery->looked.push_back(place + Count(index, "plug-in key", "plug-in keys"));
}

void Judge(const std::string& mimeType, PeArch browser, Candidate* candidate) {
  if (GetFileAttributesW(candidate->path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    candidate->state = CandidateState::Missing;
    candidate->note = "no such file";
    return;
  }
  const PeCheck headers = CheckPeFile(candidate->path, browser);
  candidate->arch = headers.arch;
  std::string error;
  if (!ReadPluginRegistration(candidate->path, &candidate->registration, &error)) {
    candidate->state = CandidateState::NoRegistration;
    candidate->note = error;
    return;
  }
  candidate->state =
      candidate->registration.Serves(mimeType) ? CandidateState::Serves : CandidateState::OtherTypes;
  // The version resource is read without loading, so the other
  // architecture's DLL is known to serve the type before it is skipped.
  if (candidate->state == CandidateState::Serves &&
      headers.verdict == PeVerdict::OtherArchitecture) {
    candidate->state = CandidateState::OtherArchitecture;
    candidate->note = headers.reason;
  }
}

std::string JoinTypes(const std::vector<std::string>& types) {
  std::string text;
  for (const std::string& type : types) text += (text.empty() ? "" : "|") + type;
  return text.empty() ? "no type" : text;
}

}  // namespace

std::vector<std::wstring> DefaultPluginFolders() {
  const std::wstring program = ExecutableDirectory();
  return {program + L"plugins\\", program};
}

std::vector<std::wstring> PluginFolders(const std::string& pluginsDir) {
  if (pluginsDir.empty()) return DefaultPluginFolders();
  return {Wide(pluginsDir)};
}

Discovery DiscoverPlugin(const DiscoveryPlaces& places, const std::string& mimeType) {
  std::vector<Found> found;
  Discovery discovery;
  for (const std::wstring& folder : places.folders) ScanFolder(folder, &found, &discovery.looked);
  for (HKEY hive : places.hives) {
    ScanRegistry(hive, places.registryKey, places.browser, &found, &discovery);
  }
  for (const Found& item : found) {
    auto same = std::find_if(discovery.candidates.begin(), discovery.candidates.end(),
                             [&](const Candidate& c) { return AsciiLower(c.path) == AsciiLower(item.path); });
    if (same != discovery.candidates.end()) {
      same->sources.push_back(item.source);
      continue;
    }
    Candidate candidate;
    candidate.path = item.path;
    candidate.sources.push_back(item.source);
    Judge(mimeType, places.browser, &candidate);
    discovery.candidates.push_back(std::move(candidate));
  }
  for (size_t i = 0; i < discovery.candidates.size(); ++i) {
    if (discovery.candidates[i].state == CandidateState::Serves) {
      discovery.chosen = static_cast<int>(i);
      break;
    }
  }
  return discovery;
}

std::string DescribeCandidate(const Candidate& candidate) {
  switch (candidate.state) {
    case CandidateState::Serves: {
      const std::string note = TranslationNote(candidate.registration);
      return "serves " + JoinTypes(candidate.registration.mimeTypes) +
             (note.empty() ? "" : " (" + note + ")");
    }
    case CandidateState::OtherTypes:
      return "serves only " + JoinTypes(candidate.registration.mimeTypes);
    case CandidateState::NoRegistration:
    case CandidateState::Missing:
    case CandidateState::OtherArchitecture: return candidate.note;
  }
  return candidate.note;
}

const Candidate* Discovery::OtherArchitecture() const {
  for (const Candidate& candidate : candidates) {
    if (candidate.state == CandidateState::OtherArchitecture) return &candidate;
  }
  return nullptr;
}

std::string DescribeSources(const Candidate& candidate) {
  std::string text;
  for (const std::string& source : candidate.sources) text += (text.empty() ? "" : "; ") + source;
  return text;
}

std::string DescribeDuplicates(const Discovery& discovery, const std::string& mimeType) {
  size_t files = 0, keys = 0, registrations = 0;
  std::string list;
  for (const Candidate& candidate : discovery.candidates) {
    if (candidate.state != CandidateState::Serves) continue;
    ++files;
    for (const std::string& source : candidate.sources) {
      if (source.compare(0, 9, "registry ") == 0) ++keys;
    }
    registrations += candidate.sources.size();
    list += (list.empty() ? "" : ", ") + Utf8(candidate.path) + " (found in " +
            DescribeSources(candidate) + ")";
  }
  // One file that is also found in a folder (npzhost installed beside it) is
  // no choice; two files, or two keys a browser reads, are.
  if (files < 2 && keys < 2) return std::string();
  return std::to_string(registrations) + " registrations serve " + mimeType + ": " + list +
         "; npzhost uses " + Utf8(discovery.Chosen()->path) +
         ", the first in its search order (plug-in folders, then HKEY_CURRENT_USER, then "
         "HKEY_LOCAL_MACHINE); a browser may choose another";
}

}  // namespace npzhost::cli
