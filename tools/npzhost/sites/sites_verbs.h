// The verbs of `npzhost sites`. Each writes its results to `out` (one line,
// or one JSON object per line with --json) and its errors to `err`, and
// returns an exit code of common/exit_codes.h: 0 done, 1 the registry refused
// or a name is not listed (check: the site is not allowed), 2 a refused name
// or place, with nothing touched.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;

struct SitesOptions {
  AllowListLocation location;
  bool json = false;
  bool all = false;  // list, export: every place and view, not just the chosen one
  std::string arch;  // check: "x86", "x64", or empty for both
  std::vector<std::string> names;
  std::string file;
};

int ListSites(const SitesOptions& options, std::ostream& out, std::ostream& err);
int AddSites(const SitesOptions& options, std::ostream& out, std::ostream& err);
int RemoveSites(const SitesOptions& options, std::ostream& out, std::ostream& err);
int CheckSite(const SitesOptions& options, std::ostream& out, std::ostream& err);
int ExportSites(const SitesOptions& options, std::ostream& out, std::ostream& err);
int ImportSites(const SitesOptions& options, std::ostream& out, std::ostream& err);

}  // namespace npz::sites
