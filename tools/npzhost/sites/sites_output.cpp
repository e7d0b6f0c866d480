#include "tools/npzhost/sites/sites_output.h"

#include <ostream>

#include "tools/npzhost/common/json_line.h"
#include "tools/npzhost/sites/location_rules.h"

namespace npz::sites {

nlohmann::ordered_json PlaceJson(const AllowListLocation& location) {
  return {{"hive", location.machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"},
          {"root", location.wow64 ? "wow64" : "first"},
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
