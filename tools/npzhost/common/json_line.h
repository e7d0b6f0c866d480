// npzhost's JSON output: one JSON text per line, built with nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace npzhost::cli {

// One JSON text on one line, members in the order they were added. Bytes
// that are not UTF-8 become U+FFFD, since JSON text is UTF-8.
std::string JsonLine(const nlohmann::ordered_json& value);

// One JSON object on one line, written member by member: an array of many
// long items (the opens of a long walk, the levels of a long name) is never
// held in memory as one JSON value. End() writes the closing brace and the
// line feed.
class JsonLineWriter {
 public:
  explicit JsonLineWriter(std::ostream& out) : out_(out) { out_ << "{"; }
  // Every member of `object`, in its order.
  void Members(const nlohmann::ordered_json& object);
  void Member(const std::string& name, const nlohmann::ordered_json& value);
  // "name":[item(0),...,item(count - 1)]
  void Array(const std::string& name, size_t count,
             const std::function<nlohmann::ordered_json(size_t)>& item);
  void End() { out_ << "}\n"; }

 private:
  void Name(const std::string& name);

  std::ostream& out_;
  bool first_ = true;
};

}  // namespace npzhost::cli
