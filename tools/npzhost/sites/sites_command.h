// `npzhost sites`: lists, adds and removes the sites allowed to call the
// companion control through the plug-in.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace npz::sites {

// Results of RunSitesCommand.
constexpr int kSitesOk = 0;
constexpr int kSitesFailed = 1;      // the registry refused, or the name is not listed
constexpr int kSitesUsageError = 2;  // bad arguments or a refused name; nothing touched

// args are the words after "sites":
//   list [--machine] [--wow64]
//   add NAME [--machine] [--wow64]
//   remove NAME [--machine] [--wow64]
// --machine works on HKEY_LOCAL_MACHINE instead of HKEY_CURRENT_USER, --wow64
// on the Wow6432Node root instead of the first one. Options may come anywhere;
// after "--" every word is a name. `list` writes one entry name per line to
// out; messages go to out, errors (one line each) to err.
int RunSitesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace npz::sites
