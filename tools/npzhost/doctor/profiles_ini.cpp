#include "tools/npzhost/doctor/profiles_ini.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::doctor {

namespace {

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

struct Section {
  std::string name, profileName, path;
  bool relative = false;
};

void Finish(const Section& section, const std::wstring& iniFolder,
            std::vector<BrowserProfile>* profiles) {
  if (!cli::StartsWithNoCase(section.name, "Profile") || section.path.empty()) return;
  std::wstring folder = cli::Wide(section.path);
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  if (section.relative) folder = iniFolder + folder;
  profiles->push_back({section.profileName.empty() ? section.name : section.profileName, folder});
}

}  // namespace

std::vector<BrowserProfile> ParseProfilesIni(const std::string& text, const std::wstring& iniFolder) {
  std::vector<BrowserProfile> profiles;
  Section section;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      Finish(section, iniFolder, &profiles);
      section = Section();
      section.name = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = cli::AsciiLower(Trimmed(line.substr(0, equals)));
    const std::string value = Trimmed(line.substr(equals + 1));
    if (key == "name") section.profileName = value;
    if (key == "path") section.path = value;
    if (key == "isrelative") section.relative = value == "1";
  }
  Finish(section, iniFolder, &profiles);
  return profiles;
}

bool ReadWholeFile(const std::wstring& path, std::string* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text->clear();
  char buffer[16384];
  DWORD read = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0) {
    text->append(buffer, read);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace npzhost::doctor
