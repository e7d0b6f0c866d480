#include "tools/npzhost/sites/location_rules.h"

#include "tools/npzhost/sites/registry_view.h"
#include "tools/npzhost/sites/wine_redirection.h"

namespace npz::sites {

std::string LocationRefusal(const AllowListLocation& location, bool writing) {
  if (location.machine && location.wow64 && HasTwoViews()) {
    return "--machine --wow64 names the same key as --machine here (64-bit Windows keeps the "
           "32-bit view of HKEY_LOCAL_MACHINE\\Software in Software\\Wow6432Node); use "
           "--machine";
  }
  if (writing && !location.machine && location.wow64 && RunningUnderWine()) {
    return "not writing below HKEY_CURRENT_USER\\Software\\Wow6432Node: " +
           WineRedirectionWarning() + "; leave out --wow64 (the plug-in reads that root first)";
  }
  return std::string();
}

std::string DisplayPlace(const AllowListLocation& location) {
  // HKEY_CURRENT_USER\Software is one key in both views.
  if (!location.machine || !HasTwoViews()) return DisplayPath(location);
  return DisplayPath(location) + " (32-bit view)";
}

}  // namespace npz::sites
