/*
 * Turns the text of the plug-in cache into records and reads a file's last write time on the same
 * scale, so that callers can compare the two for equality. Parsing works on whole lines: the text
 * is split first, then the section header last seen decides how many lines make up a record. When
 * the text ends inside a record's fixed lines, parsing stops and the records before it are kept.
 */
#include "tools/npzhost/doctor/plugin_cache.h"

#include <windows.h>

#include <cstdlib>

namespace npzhost::doctor {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// "value:$" -> "value".
std::string Field(const std::string& line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, ":$") == 0) {
    return line.substr(0, line.size() - 2);
  }
  return line;
}

// Reading stops where the number ends, so "1000:$" gives 1000. A line with no number gives 0.
int64_t LeadingNumber(const std::string& line) { return std::strtoll(line.c_str(), nullptr, 10); }

}  // namespace

PluginCache ParsePluginCache(const std::string& text) {
  PluginCache cache;
  const std::vector<std::string> lines = Lines(text);
  std::string section;
  for (size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i];
    if (line.empty()) {
      ++i;
      continue;
    }
    if (line.front() == '[') {
      section = line;
      ++i;
      continue;
    }
    if (section == "[PLUGINS]") {
      // Seven lines, then one per type.
      if (i + 6 >= lines.size()) break;
      CachedPlugin plugin;
      plugin.fileName = Field(lines[i]);
      plugin.fullPath = Field(lines[i + 1]);
      plugin.modified = LeadingNumber(lines[i + 3]);
      const long types = std::strtol(lines[i + 6].c_str(), nullptr, 10);
      i += 7;
      // A count of zero, a negative one or one that is no number adds no types. The second
      // condition keeps a count larger than the remaining lines from running past the end.
      for (long t = 0; t < types && i < lines.size(); ++t, ++i) {
        const std::string& type = lines[i];
        const size_t first = type.find(':');
        // In "0:application/pdf:Text:pdf:$" the colons are at 1 and 17, which leaves the 15
        // characters between them. Without a first colon the second search is skipped, because
        // npos + 1 would wrap round to 0.
        const size_t second = first == std::string::npos ? first : type.find(':', first + 1);
        if (second != std::string::npos) plugin.mimeTypes.push_back(type.substr(first + 1, second - first - 1));
      }
      cache.plugins.push_back(plugin);
    } else if (section == "[INVALID]") {
      if (i + 1 >= lines.size()) break;
      cache.invalid.push_back({Field(lines[i]), LeadingNumber(lines[i + 1])});
      i += 2;
    } else {
      ++i;
    }
  }
  return cache;
}

bool FileModifiedTime(const std::wstring& path, int64_t* milliseconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // A time 10000 ticks after the start of 1970 comes out as 1.
  const int64_t ticks = static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                        data.ftLastWriteTime.dwLowDateTime;
  // 100-nanosecond ticks since 1601 -> milliseconds since 1970.
  *milliseconds = (ticks - 116444736000000000LL) / 10000;
  return true;
}

}  // namespace npzhost::doctor
