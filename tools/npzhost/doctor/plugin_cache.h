// The browser's cache of what it found in plug-in files, pluginreg.dat in
// the profile. Each field ends in ":$"; a [PLUGINS] record is the file name,
// its full path, its version, "mtime:...:$", its description, its name, the
// count of its types and one "index:type:description:extensions:$" line per
// type; an [INVALID] record is a full path and "mtime:$". Modification times
// are milliseconds since 1970. A file whose path and time are in [INVALID]
// is skipped unread; one in [PLUGINS] is taken from the cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace npzhost::doctor {

struct CachedPlugin {
  std::string fileName;
  std::string fullPath;  // UTF-8
  int64_t modified = 0;
  std::vector<std::string> mimeTypes;
};

struct InvalidPlugin {
  std::string fullPath;
  int64_t modified = 0;
};

struct PluginCache {
  std::vector<CachedPlugin> plugins;
  std::vector<InvalidPlugin> invalid;
};

PluginCache ParsePluginCache(const std::string& text);

// The file's last write time as the browser records it: milliseconds since
// 1970; false when the file cannot be found.
bool FileModifiedTime(const std::wstring& path, int64_t* milliseconds);

}  // namespace npzhost::doctor
