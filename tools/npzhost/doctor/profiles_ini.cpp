/*
 * Reads profile names and folders out of the INI text in a single pass. The keys of a section are
 * gathered until the next header or the end of the text, and Finish then decides whether they
 * describe a profile. Results keep the order of the file.
 */
#include "tools/npzhost/doctor/profiles_ini.h"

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
  // Sections of other kinds are dropped here, and so is a profile without a path.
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
    // Blank lines and others without an equals sign carry no key. The first one splits the line,
    // so a value may contain more of them.
    if (equals == std::string::npos) continue;
    const std::string key = cli::AsciiLower(Trimmed(line.substr(0, equals)));
    const std::string value = Trimmed(line.substr(equals + 1));
    if (key == "name") section.profileName = value;
    if (key == "path") section.path = value;
    if (key == "isrelative") section.relative = value == "1";
  }
  // The last section has no header after it to close it.
  Finish(section, iniFolder, &profiles);
  return profiles;
}

}  // namespace npzhost::doctor
