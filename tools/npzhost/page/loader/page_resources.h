// The scripts and style sheets a page names, read as a browser would have
// fetched them: the reference resolved against the page's URL, then served
// from a local folder that --map gives for a URL prefix, else (for a
// relative reference) from the page's own folder. Nothing is fetched, and
// nothing is read from outside the folder that serves the reference.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/page/loader/page_url.h"

namespace npzhost::page {

// --map URL-PREFIX=FOLDER.
struct ResourceMapping {
  std::string prefix;  // as given, for the lines that name it
  ParsedUrl prefixUrl;
  std::wstring folder;  // the full path, ending with a separator
  std::string folderText;  // as given, for the lines that name it
};

// False with the reason for a --map value that is not PREFIX=FOLDER with an
// absolute URL and a folder that exists.
bool ParseResourceMapping(const std::string& text, ResourceMapping* mapping, std::string* why);

struct Resource {
  bool found = false;
  std::string bytes;
  std::string url;    // the reference resolved
  std::string from;   // the file read and why there, or what was tried and why it failed or was refused
};

class PageResources {
 public:
  PageResources(const std::wstring& pageFolder, std::string pageUrl, std::vector<ResourceMapping> mappings);
  Resource Read(const std::string& reference) const;

 private:
  std::wstring pageFolder_;  // the full path, ending with a separator
  std::string pageUrl_;
  // What the page's folder stands for: the page's own folder of its site
  // for a relative path, the site's root for a path from the root.
  bool pageFolderServes_ = false;
  ParsedUrl pageFolderUrl_, pageRootUrl_;
  std::vector<ResourceMapping> mappings_;
};

}  // namespace npzhost::page
