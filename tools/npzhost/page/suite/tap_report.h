// A run's pages as a TAP version 14 stream: one test point per page, a
// failed page's reason and place in its YAML block.
#pragma once

#include <iosfwd>
#include <vector>

#include "tools/npzhost/page/browser/page_verdict.h"

namespace npzhost::page {

void WriteTapReport(std::ostream& out, const std::vector<PageVerdict>& verdicts);

}  // namespace npzhost::page
