// What the sites verbs share in their output.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;

// hive, root, the view the plug-in's open reaches ("shared", "32-bit",
// "only") and key of a place, for JSON.
nlohmann::ordered_json PlaceJson(const AllowListLocation& location);

// One JSON object on one line, members in the order given.
void WriteJsonLine(std::ostream& out, const nlohmann::ordered_json& object);

// The refusal line every verb prints: "npzhost sites VERB: refused ...".
void WriteRefusal(std::ostream& err, const std::string& verb, const std::string& what,
                  const std::string& why);

}  // namespace npz::sites
