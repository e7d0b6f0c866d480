// What the sites verbs share in their output.
#pragma once

#include <windows.h>

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/npzhost/sites/allow_list_location.h"

namespace npz::sites {

// "error 5: Access denied." from the system's message table.
std::string DescribeError(LONG code);

// hive, root and key of a place, for JSON.
nlohmann::json PlaceJson(const AllowListLocation& location);

// One JSON object on one line; invalid UTF-8 is replaced, never thrown on.
void WriteJsonLine(std::ostream& out, const nlohmann::json& object);

// The refusal line every verb prints: "npzhost sites VERB: refused ...".
void WriteRefusal(std::ostream& err, const std::string& verb, const std::string& what,
                  const std::string& why);

}  // namespace npz::sites
