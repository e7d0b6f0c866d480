#include "tools/npzhost/sites/sites_output.h"

#include <ostream>

#include "tools/npzhost/sites/location_rules.h"

namespace npz::sites {

std::string DescribeError(LONG code) {
  std::string text = "error " + std::to_string(code);
  char* message = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&message), 0, nullptr);
  if (length && message) {
    std::string described(message, length);
    while (!described.empty() && (described.back() == '\n' || described.back() == '\r')) {
      described.pop_back();
    }
    text += ": " + described;
  }
  LocalFree(message);
  return text;
}

nlohmann::json PlaceJson(const AllowListLocation& location) {
  return {{"hive", location.machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"},
          {"root", location.wow64 ? "wow64" : "first"},
          {"key", DisplayPlace(location)}};
}

void WriteJsonLine(std::ostream& out, const nlohmann::json& object) {
  out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void WriteRefusal(std::ostream& err, const std::string& verb, const std::string& what,
                  const std::string& why) {
  err << "npzhost sites " << verb << ": refused " << what << ": " << why << "\n";
}

}  // namespace npz::sites
