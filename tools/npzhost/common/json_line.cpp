/*
 * Serialises JSON values without line breaks and streams an object's members straight to the
 * output. Each member goes through Name, which places the comma, so members must all be written
 * before End.
 */
#include "tools/npzhost/common/json_line.h"

namespace npzhost::cli {

std::string JsonLine(const nlohmann::ordered_json& value) {
  // The indent of -1 selects the compact form; the replace handler keeps dump from throwing on
  // invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void JsonLineWriter::Name(const std::string& name) {
  out_ << (first_ ? "" : ",") << JsonLine(name) << ":";
  first_ = false;
}

void JsonLineWriter::Members(const nlohmann::ordered_json& object) {
  for (const auto& member : object.items()) Member(member.key(), member.value());
}

void JsonLineWriter::Member(const std::string& name, const nlohmann::ordered_json& value) {
  Name(name);
  out_ << JsonLine(value);
}

void JsonLineWriter::Array(const std::string& name, size_t count,
                           const std::function<nlohmann::ordered_json(size_t)>& item) {
  Name(name);
  out_ << "[";
  for (size_t i = 0; i < count; ++i) out_ << (i ? "," : "") << JsonLine(item(i));
  out_ << "]";
}

}  // namespace npzhost::cli
