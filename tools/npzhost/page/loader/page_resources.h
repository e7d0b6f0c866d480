// The scripts and style sheets a page names, read as a browser would have
// fetched them: the reference resolved against the page's URL, then served
// from a local folder that --map gives for a URL prefix, else (for a
// relative reference) from the page's own folder. Nothing is fetched.
#pragma once

#include <string>
#include <vector>

namespace npzhost::page {

// --map URL-PREFIX=FOLDER.
struct ResourceMapping {
  std::string prefix;
  std::wstring folder;  // ends with a separator
  std::string folderText;  // as given, for the lines that name it
};

// False with the reason for a --map value that is not PREFIX=FOLDER with an
// absolute URL and a folder that exists.
bool ParseResourceMapping(const std::string& text, ResourceMapping* mapping, std::string* why);

// A reference resolved against a base URL, as a browser resolves a
// relative URL (RFC 3986's reference resolution).
std::string ResolveUrl(const std::string& base, const std::string& reference);

struct Resource {
  bool found = false;
  std::string bytes;
  std::string url;    // the reference resolved
  std::string from;   // the file read and why there, or what was tried and why it failed
};

class PageResources {
 public:
  PageResources(std::wstring pageFolder, std::string pageUrl, std::vector<ResourceMapping> mappings);
  Resource Read(const std::string& reference) const;

 private:
  std::wstring pageFolder_;
  std::string pageUrl_;
  std::vector<ResourceMapping> mappings_;
};

}  // namespace npzhost::page
