#include "tools/npzhost/page/suite/page_list.h"

#include <windows.h>

#include <algorithm>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/common/text_escape.h"

namespace npzhost::page {

namespace {

bool IsPageName(const std::string& name) {
  const std::string lower = cli::AsciiLower(name);
  const size_t dot = lower.rfind('.');
  return dot != std::string::npos && (lower.substr(dot) == ".html" || lower.substr(dot) == ".htm");
}

// A folder's pages, named as the folder was plus their file names; the
// file system's order differs between machines, the run's should not.
std::vector<std::string> PagesIn(const std::string& folder) {
  const char last = folder.back();
  const std::string base = last == '/' || last == '\\' ? folder : folder + "\\";
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(cli::Wide(base + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = cli::Utf8(entry.cFileName);
    // "*.htm" would also match by a short name: each name is judged whole.
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsPageName(name)) {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return cli::AsciiLower(a) < cli::AsciiLower(b);
  });
  for (std::string& name : names) name = base + name;
  return names;
}

}  // namespace

bool ListPages(const std::vector<std::string>& named, std::vector<std::string>* pages,
               std::string* why) {
  for (const std::string& name : named) {
    const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES
                                          : GetFileAttributesW(cli::Wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // A file, or nothing at all: its run says why it cannot be read.
      pages->push_back(name);
      continue;
    }
    const std::vector<std::string> found = PagesIn(name);
    if (found.empty()) {
      *why = "the folder " + cli::EscapeControls(name) + " holds no *.html or *.htm page";
      return false;
    }
    pages->insert(pages->end(), found.begin(), found.end());
  }
  return true;
}

}  // namespace npzhost::page
