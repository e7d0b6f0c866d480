// A browser's one loader: every URL its windows ask for — the page, its
// scripts and style sheets — is resolved and answered here, from the folder
// --map gives for a URL prefix or the document's own folder, and the trace
// says where each answer came from (a "resource" note, or a warning line
// for what could not be had). Nothing is fetched.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/page/browser/page_report.h"
#include "tools/npzhost/page/loader/page_resources.h"

namespace npzhost::page {

// The document a reference is made from.
struct LoadingDocument {
  std::string url;          // what a relative reference resolves against
  std::wstring folder;      // what serves a relative reference no --map serves
};

class PageLoader {
 public:
  PageLoader(std::vector<ResourceMapping> mappings, PageReport& report)
      : mappings_(std::move(mappings)), report_(report) {}

  // The page file itself; false with the system's reason.
  bool ReadPage(const std::wstring& path, std::string* bytes, std::string* why) const;
  // A script or style sheet (`kind`) a document names, as the reference is
  // written; its resolved URL, its bytes, and where they came from.
  Resource Load(const std::string& kind, const std::string& reference,
                const LoadingDocument& document) const;

 private:
  std::vector<ResourceMapping> mappings_;
  PageReport& report_;
};

// A resource as the page names it, with the URL that names where it differs.
std::string ShownReference(const std::string& reference, const std::string& url);

}  // namespace npzhost::page
