#include "tools/npzhost/page/loader/page_resources.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "tools/npzhost/common/system_message.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/page/loader/page_file.h"

namespace npzhost::page {

namespace {

// The full path, "" when the system makes none of it (too long, say).
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return L"";
    if (length < full.size()) return full.substr(0, length);
    full.assign(length + 1, L'\0');
  }
}

std::wstring WithSeparator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

bool StartsWithFolder(const std::wstring& path, const std::wstring& folder) {
  return path.size() >= folder.size() &&
         CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// The folder a reference is read from, as its lines name it.
struct Server {
  const std::wstring& folder;
  std::string shownFolder;  // "" for the page's folder
  std::string how;          // after the file's name: which --map, or the page's folder
  std::string place;        // for a refusal: "the mapped folder X" or "the page's folder"
};

// The file the segments after a served URL name, read only from inside
// the folder: no name a drive or a stream (":") or of dots alone, the full
// path inside the folder, and the file, once opened, still inside it.
void ReadUnder(const Server& server, const std::vector<std::string>& segments, Resource* resource) {
  std::vector<std::string> names;
  std::string relative;
  for (const std::string& segment : segments) {
    names.push_back(DecodedSegment(segment));
    relative += (relative.empty() ? "" : "/") + names.back();
  }
  const std::string how = server.shownFolder + relative + server.how;
  const std::string refused = how + ": refused: outside " + server.place;
  for (const std::string& name : names) {
    if (name.find(':') != std::string::npos) {
      resource->from = how + ": refused: a ':' in a file's name (a drive or a stream)";
      return;
    }
    // Windows drops a name's trailing dots and blanks, so a name of
    // nothing else ("...", ".. ") would be a step up or none.
    if (!name.empty() && name.find_first_not_of(". ") == std::string::npos) {
      resource->from = how + ": refused: a name of dots and blanks only";
      return;
    }
  }
  std::wstring file = cli::Wide(relative);
  std::replace(file.begin(), file.end(), L'/', L'\\');
  const std::wstring full = FullPath(server.folder + file);
  if (full.empty()) {
    resource->from = how + ": " + cli::Win32ErrorText(static_cast<LONG>(GetLastError()));
    return;
  }
  if (!StartsWithFolder(full, server.folder)) {
    resource->from = refused;
    return;
  }
  std::string why;
  bool outside = false;
  resource->found = ReadPageFileInside(server.folder, full, &resource->bytes, &why, &outside);
  resource->from = resource->found ? how : outside ? refused + " (through a link)" : how + ": " + why;
}

}  // namespace

bool ParseResourceMapping(const std::string& text, ResourceMapping* mapping, std::string* why) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
    *why = "expected URL-PREFIX=FOLDER, got '" + text + "'";
    return false;
  }
  mapping->prefix = text.substr(0, equals);
  std::string unused;
  if (mapping->prefix.find("//") == std::string::npos || !ParseUrl(mapping->prefix, &mapping->prefixUrl, &unused)) {
    *why = "the prefix is no absolute URL: '" + mapping->prefix + "'";
    return false;
  }
  mapping->folderText = text.substr(equals + 1);
  mapping->folder = FullPath(cli::Wide(mapping->folderText));
  const DWORD attributes = mapping->folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(mapping->folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "no such folder: '" + mapping->folderText + "'";
    return false;
  }
  mapping->folder = WithSeparator(mapping->folder);
  return true;
}

PageResources::PageResources(const std::wstring& pageFolder, std::string pageUrl,
                             std::vector<ResourceMapping> mappings)
    : pageFolder_(WithSeparator(FullPath(pageFolder))), pageUrl_(std::move(pageUrl)), mappings_(std::move(mappings)) {
  std::string why;
  pageFolderServes_ = !pageFolder_.empty() && ResolveReference(pageUrl_, ".", &pageFolderUrl_, &why) &&
                      ResolveReference(pageUrl_, "/", &pageRootUrl_, &why);
  // The longest prefix wins where two apply, counted in whole segments
  // ("/lib" and "/lib/" are one).
  const auto length = [](const ResourceMapping& mapping) {
    const std::vector<std::string>& segments = mapping.prefixUrl.segments;
    return segments.size() - (!segments.empty() && segments.back().empty() ? 1 : 0);
  };
  std::stable_sort(mappings_.begin(), mappings_.end(), [&length](const ResourceMapping& a, const ResourceMapping& b) {
    return length(a) > length(b);
  });
}

Resource PageResources::Read(const std::string& reference) const {
  Resource resource;
  ParsedUrl url;
  std::string why;
  if (!ResolveReference(pageUrl_, reference, &url, &why)) {
    resource.url = reference;
    resource.from = "refused: " + why;
    return resource;
  }
  resource.url = url.href;
  std::vector<std::string> segments;
  for (const ResourceMapping& mapping : mappings_) {
    if (!LiesUnder(url, mapping.prefixUrl, &segments)) continue;
    std::string shown = mapping.folderText;
    if (shown.back() != '/' && shown.back() != '\\') shown += '/';
    ReadUnder({mapping.folder, shown, " (--map " + mapping.prefix + ")", "the mapped folder " + shown}, segments,
              &resource);
    return resource;
  }
  // A reference with a scheme or a host of its own is another site's, or
  // a local file named by its path (file:, a drive letter): never read.
  const ReferenceKind kind = KindOf(reference);
  if (!pageFolderServes_ || kind == ReferenceKind::WithScheme || kind == ReferenceKind::WithHost) {
    resource.from = "no --map for its URL, and nothing is fetched";
    return resource;
  }
  const ParsedUrl& served = kind == ReferenceKind::FromRoot ? pageRootUrl_ : pageFolderUrl_;
  if (!LiesUnder(url, served, &segments)) {
    resource.from = "refused: outside the page's folder, which serves " + served.href + " only";
    return resource;
  }
  ReadUnder({pageFolder_, "", " in the page's folder", "the page's folder"}, segments, &resource);
  return resource;
}

}  // namespace npzhost::page
