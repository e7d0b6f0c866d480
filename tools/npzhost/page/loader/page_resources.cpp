#include "tools/npzhost/page/loader/page_resources.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/page/loader/page_file.h"

namespace npzhost::page {

namespace {

bool HasScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return false;
  }
  for (size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The path's "." and ".." segments taken out.
std::string WithoutDotSegments(const std::string& path) {
  std::vector<std::string> kept;
  size_t start = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute) start = 1;
  bool trailing = false;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    trailing = segment == "." || segment == "..";
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  if (trailing && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

// The file a URL path names under a folder: its %XX escapes decoded but
// for NUL and the separators, with Windows' separators.
std::wstring FileUnder(const std::string& urlPath) {
  std::string decoded;
  for (size_t i = 0; i < urlPath.size(); ++i) {
    const char c = urlPath[i];
    const auto hex = [&urlPath](size_t at) {
      return at < urlPath.size() && std::isxdigit(static_cast<unsigned char>(urlPath[at]));
    };
    if (c == '%' && hex(i + 1) && hex(i + 2)) {
      const char byte = static_cast<char>(std::stoi(urlPath.substr(i + 1, 2), nullptr, 16));
      if (byte != '\0' && byte != '/' && byte != '\\') {
        decoded += byte;
        i += 2;
        continue;
      }
    }
    decoded += c;
  }
  std::wstring path = cli::Wide(decoded);
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  while (!path.empty() && path[0] == L'\\') path.erase(0, 1);
  return path;
}

std::string ForwardSlashes(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

bool ParseResourceMapping(const std::string& text, ResourceMapping* mapping, std::string* why) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
    *why = "expected URL-PREFIX=FOLDER, got '" + text + "'";
    return false;
  }
  mapping->prefix = text.substr(0, equals);
  if (!HasScheme(mapping->prefix) || mapping->prefix.find("//") == std::string::npos) {
    *why = "the prefix is no absolute URL: '" + mapping->prefix + "'";
    return false;
  }
  mapping->folderText = text.substr(equals + 1);
  const std::wstring folder = cli::Wide(mapping->folderText);
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH * 4, buffer, nullptr);
  mapping->folder = length && length < MAX_PATH * 4 ? std::wstring(buffer, length) : folder;
  const DWORD attributes = GetFileAttributesW(mapping->folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *why = "no such folder: '" + text.substr(equals + 1) + "'";
    return false;
  }
  if (mapping->folder.back() != L'\\' && mapping->folder.back() != L'/') mapping->folder += L'\\';
  return true;
}

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  if (HasScheme(reference)) return reference;
  const size_t colon = base.find(':');
  const std::string scheme = base.substr(0, colon + 1);
  if (reference.rfind("//", 0) == 0) return scheme + reference;
  // The base's authority ends where its path starts.
  size_t pathStart = colon + 1;
  if (base.compare(pathStart, 2, "//") == 0) {
    pathStart = base.find_first_of("/?#", pathStart + 2);
    if (pathStart == std::string::npos) pathStart = base.size();
  }
  const std::string authority = base.substr(0, pathStart);
  const std::string basePath = WithoutQuery(base.substr(pathStart));
  if (reference.empty()) return base.substr(0, base.find('#'));
  if (reference[0] == '#') return base.substr(0, base.find('#')) + reference;
  if (reference[0] == '?') return authority + basePath + reference;
  const size_t tail = reference.find_first_of("?#");
  const std::string path = reference.substr(0, tail);
  const std::string rest = tail == std::string::npos ? "" : reference.substr(tail);
  if (path[0] == '/') return authority + WithoutDotSegments(path) + rest;
  const size_t slash = basePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "/" : basePath.substr(0, slash + 1);
  return authority + WithoutDotSegments(folder + path) + rest;
}

PageResources::PageResources(std::wstring pageFolder, std::string pageUrl,
                             std::vector<ResourceMapping> mappings)
    : pageFolder_(std::move(pageFolder)), pageUrl_(std::move(pageUrl)), mappings_(std::move(mappings)) {
  // The longest prefix wins where two apply.
  std::stable_sort(mappings_.begin(), mappings_.end(), [](const ResourceMapping& a, const ResourceMapping& b) {
    return a.prefix.size() > b.prefix.size();
  });
}

Resource PageResources::Read(const std::string& reference) const {
  Resource resource;
  resource.url = ResolveUrl(pageUrl_, reference);
  const bool relative = !HasScheme(reference) && reference.rfind("//", 0) != 0;
  std::wstring folder, file;
  std::string how;
  for (const ResourceMapping& mapping : mappings_) {
    if (resource.url.compare(0, mapping.prefix.size(), mapping.prefix) != 0) continue;
    folder = mapping.folder;
    file = FileUnder(WithoutQuery(resource.url.substr(mapping.prefix.size())));
    std::string shown = mapping.folderText;
    if (shown.back() != '/' && shown.back() != '\\') shown += '/';
    how = shown + ForwardSlashes(cli::Utf8(file)) + " (--map " + mapping.prefix + ")";
    break;
  }
  if (folder.empty() && relative) {
    folder = pageFolder_;
    file = FileUnder(WithoutQuery(reference));
    how = ForwardSlashes(cli::Utf8(file)) + " in the page's folder";
  }
  if (folder.empty()) {
    resource.from = "no --map for its URL, and nothing is fetched";
    return resource;
  }
  std::string why;
  resource.found = ReadPageFile(folder + file, &resource.bytes, &why);
  resource.from = how + (resource.found ? "" : ": " + why);
  return resource;
}

}  // namespace npzhost::page
