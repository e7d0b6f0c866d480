/*
 * Recognises words that wrap a host name in something longer and cuts that name out for the
 * complaint. UrlShapedName tests the shapes, Refusal pairs the problem with what HostPart
 * extracts, and WithSuggestion joins both into one message. The extracted host is not itself
 * checked for being well formed.
 */
#include "tools/npzhost/common/host_name_shape.h"

namespace npzhost::cli {

namespace {

// The host part of a URL or of host:port/path.
std::string HostPart(const std::string& text) {
  size_t start = text.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const size_t end = text.find_first_of("/?#", start);
  std::string authority = text.substr(start, end == std::string::npos ? end : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  // Brackets come before the colon cut, which would leave only "[" of "[::1]:80".
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close != std::string::npos) authority.resize(close + 1);
    return authority;
  }
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) authority.resize(colon);
  return authority;
}

NotAHostName Refusal(const std::string& name, const std::string& problem) {
  const std::string host = HostPart(name);
  return {problem, host == name ? std::string() : host};
}

}  // namespace

std::optional<NotAHostName> UrlShapedName(const std::string& name) {
  // The scheme is tested first because a URL also holds a slash and a colon, and would otherwise
  // get the path complaint.
  if (name.find("://") != std::string::npos) {
    return Refusal(name, "a URL is not a host name; the page's host name is what is matched");
  }
  if (name.find('/') != std::string::npos) return Refusal(name, "a host name has no path");
  const bool bracketed = !name.empty() && name[0] == '[' && name.back() == ']';
  if (name.find(':') != std::string::npos && !bracketed) {
    return Refusal(name, "a host name has no port; the port is never matched");
  }
  return std::nullopt;
}

std::string WithSuggestion(const NotAHostName& refusal, const std::string& command,
                           const std::string& after) {
  if (refusal.suggestion.empty()) return refusal.problem;
  return refusal.problem + ": " + command + " " + refusal.suggestion + after;
}

}  // namespace npzhost::cli
