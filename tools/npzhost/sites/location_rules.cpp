/*
 * Judges and describes the place a command names: whether the command may use it, which options
 * select it and how it is shown. An empty refusal lets the command go on.
 */
#include "tools/npzhost/sites/location_rules.h"

#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/sites/wine_redirection.h"

namespace npz::sites {

using npzhost::cli::RunsUnderWow64;

std::string LocationRefusal(const AllowListLocation& location, bool writing) {
  // This refusal holds for reading as well as writing, since the two spellings reach one key.
  if (npzhost::cli::IsSecondPlaceAgain(location, RunsUnderWow64())) {
    return "--machine --wow64 names the same key as --machine here (64-bit Windows keeps the "
           "32-bit view of HKEY_LOCAL_MACHINE\\Software in Software\\Wow6432Node); use "
           "--machine";
  }
  // Only writes are stopped, and only below HKEY_CURRENT_USER; reading the same place under Wine
  // still goes on.
  if (writing && !location.machine && location.wow64 && RunningUnderWine()) {
    return "not writing below HKEY_CURRENT_USER\\Software\\Wow6432Node: " +
           WineRedirectionWarning() + "; leave out --wow64 (the plug-in reads that root first)";
  }
  return std::string();
}

std::string PlaceFlags(const AllowListLocation& location) {
  return std::string(location.machine ? " --machine" : "") + (location.wow64 ? " --wow64" : "");
}

std::string DisplayPlace(const AllowListLocation& location) {
  const std::string path = npzhost::cli::DisplayPath(location);
  // HKEY_CURRENT_USER\Software is one key in both views.
  const npzhost::cli::RegistryView view =
      npzhost::cli::ReachedBy(HiveOf(location), RootKeyPath(location), RunsUnderWow64()).view;
  // The view is added only when ReachedBy reports the 32-bit one; otherwise the plain path is
  // returned.
  if (view != npzhost::cli::RegistryView::k32Bit) return path;
  return path + " (" + ViewName(view) + " view)";
}

}  // namespace npz::sites
