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

class PageLoader {
 public:
  PageLoader(std::vector<ResourceMapping> mappings, PageReport& report)
      : mappings_(std::move(mappings)), report_(report) {}

  // The page file itself; false with the system's reason.
  bool ReadPage(const std::wstring& path, std::string* bytes, std::string* why) const;
  // What the references of the document at `url` resolve against, with
  // `folder` serving the relative ones no --map serves: made once a document.
  PageResources ForDocument(const std::string& url, const std::wstring& folder) const {
    return PageResources(folder, url, mappings_);
  }
  // A script or style sheet (`kind`) a document names, as the reference is
  // written; its resolved URL, its bytes, and where they came from.
  Resource Load(const std::string& kind, const std::string& reference,
                const PageResources& document) const;

 private:
  std::vector<ResourceMapping> mappings_;
  PageReport& report_;
};

// A resource as the page names it, with the URL that names where it differs.
std::string ShownReference(const std::string& reference, const std::string& url);

}  // namespace npzhost::page
