/*
 * Gathers an installation's preference calls into one list whose order carries meaning, because a
 * later call of a name overrides an earlier one. The default files are listed, sorted and parsed
 * first, since they name the administrator's file and its shift. That file is then decoded in
 * memory, stripped of its first line and parsed after them.
 */
#include "tools/npzhost/doctor/admin_config.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/whole_file.h"
#include "tools/npzhost/doctor/profiles_ini.h"

namespace npzhost::doctor {

namespace {

constexpr int kDefaultObscureValue = 13;

std::vector<std::wstring> DefaultPrefFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"*.js").c_str(), &entry);
  // Neither a missing folder nor one without .js files is an error; both give an empty list.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(folder + entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // The browser reads them in alphabetical order; the last call of a name wins.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    // The paths share one folder, so the file names alone decide the order.
    return cli::AsciiLower(a) < cli::AsciiLower(b);
  });
  return names;
}

}  // namespace

std::string Unobscured(const std::string& bytes, int shift) {
  std::string text = bytes;
  // The cast back to char wraps modulo 256: with shift 13, byte 114 becomes 101 ('e') and byte 5
  // becomes 248.
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) - shift);
  return text;
}

InstallationPrefs ReadInstallationPrefs(const std::wstring& programFolder) {
  InstallationPrefs prefs;
  for (const std::wstring& path : DefaultPrefFiles(programFolder + L"defaults\\pref\\")) {
    std::string text;
    // An unreadable default file is passed over and does not appear in `read`.
    if (cli::ReadWholeFile(path, &text) != ERROR_SUCCESS) continue;
    const std::vector<PrefCall> calls = ParsePrefCalls(text, PrefFileKind::Defaults, cli::Utf8(path));
    prefs.calls.insert(prefs.calls.end(), calls.begin(), calls.end());
    prefs.read.push_back(cli::Utf8(path));
  }
  const PrefValue name = Resolve(prefs.calls, "general.config.filename");
  if (!name.set || name.value.empty()) return prefs;
  // Resolved before the administrator's calls are added, so only the default files can set the
  // shift.
  const PrefValue shift = Resolve(prefs.calls, "general.config.obscure_value");
  const std::wstring path = programFolder + cli::Wide(name.value);
  std::string bytes;
  if (cli::ReadWholeFile(path, &bytes) != ERROR_SUCCESS) {
    prefs.missing.push_back(cli::Utf8(path));
    return prefs;
  }
  std::string text = Unobscured(bytes, shift.set ? std::atoi(shift.value.c_str()) : kDefaultObscureValue);
  const size_t firstLine = text.find('\n');
  // A file without a newline is all first line and leaves no calls, yet it still counts as read.
  text = firstLine == std::string::npos ? std::string() : text.substr(firstLine + 1);
  const std::vector<PrefCall> calls = ParsePrefCalls(text, PrefFileKind::AdminConfig, cli::Utf8(path));
  prefs.calls.insert(prefs.calls.end(), calls.begin(), calls.end());
  prefs.read.push_back(cli::Utf8(path));
  return prefs;
}

}  // namespace npzhost::doctor
