// npzhost's JSON output: one JSON text per line, built with nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace npzhost::cli {

// One JSON text on one line, members in the order they were added. Bytes
// that are not UTF-8 become U+FFFD, since JSON text is UTF-8.
std::string JsonLine(const nlohmann::ordered_json& value);

}  // namespace npzhost::cli
