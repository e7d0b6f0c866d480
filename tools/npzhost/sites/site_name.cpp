#include "tools/npzhost/sites/site_name.h"

namespace npz::sites {

const char* SiteNameProblem(const std::string& name) {
  if (name.empty()) return "the site name is empty";
  if (name.find('\\') != std::string::npos) return "a site name cannot contain a backslash";
  if (name.find('\0') != std::string::npos) return "a site name cannot contain a NUL character";
  return nullptr;
}

bool LooksLikePattern(const std::string& name) {
  return name != "*" && name.find('*') != std::string::npos;
}

}  // namespace npz::sites
