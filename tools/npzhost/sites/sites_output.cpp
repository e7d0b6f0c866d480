#include "tools/npzhost/sites/sites_output.h"

#include <ostream>

#include "tools/npzhost/common/json_line.h"
#include "tools/npzhost/common/registry_view.h"
#include "tools/npzhost/sites/location_rules.h"

namespace npz::sites {

nlohmann::ordered_json PlaceJson(const AllowListLocation& location) {
  const npzhost::cli::ReachedKey reached = npzhost::cli::ReachedBy(
      HiveOf(location), RootKeyPath(location), npzhost::cli::RunsUnderWow64());
  return {{"hive", location.machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"},
          {"root", location.wow64 ? "wow64" : "first"},
          {"view", ViewName(reached.view)},
          {"key", DisplayPlace(location)}};
}

void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& object) {
  out << npzhost::cli::JsonLine(object) << "\n";
}

void WriteRefusal(std::ostream& err, const std::string& verb, const std::string& what,
                  const std::string& why) {
  err << "npzhost sites " << verb << ": refused " << what << ": " << why << "\n";
}

}  // namespace npz::sites
