// `npzhost page` over several pages: each run as a browser runs a page
// opened in a new window, one after another, whatever the last one did;
// a header and a verdict for each, a summary, and the reports CI reads.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/npzhost/page/page_run.h"

namespace npzhost::page {

struct ReportRequest {
  std::string format;  // "junit", "tap" or "json"
  std::string path;    // "-": standard output, which then carries this report only
};

struct PageSuiteOptions {
  PageRunOptions page;  // every option, for each page; its pageFile set page by page
  std::vector<std::string> pages;  // files and folders, as named
  std::vector<ReportRequest> reports;
};

// "FORMAT=PATH" of --report: empty, or why it is not one.
std::string ParseReportRequest(const std::string& text, ReportRequest* request);

// The run's exit status (page_verdict.h's order over every page's verdict).
int RunPages(const PageSuiteOptions& options, std::ostream& out, std::ostream& err);

}  // namespace npzhost::page
