#include "tools/npzhost/sites/site_name.h"

#include <algorithm>

#include "tools/npzhost/sites/host_name_ascii.h"

namespace npz::sites {

namespace {

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasBlank(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

// The host part of a URL or of host:port/path, for the hint.
std::string HostPart(const std::string& text) {
  size_t start = text.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  const size_t end = text.find_first_of("/?#", start);
  std::string authority = text.substr(start, end == std::string::npos ? end : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const size_t colon = authority.find(':');
  if (colon != std::string::npos && authority[0] != '[') authority.resize(colon);
  return authority;
}

std::string WithHint(const std::string& name, const std::string& problem) {
  const std::string host = HostPart(name);
  if (host.empty() || host == name) return problem;
  return problem + ": add " + host;
}

bool AllDigits(const std::string& label) {
  return !label.empty() &&
         std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1", "0.1", "168.0.1": every label a number, short of a whole IPv4 address.
bool IsPartialAddress(const std::string& name) {
  size_t labels = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    if (!AllDigits(name.substr(start, dot == std::string::npos ? dot : dot - start))) return false;
    ++labels;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return labels < 4;
}

void AddWarnings(SiteNameVerdict* verdict) {
  const std::string& entry = verdict->entry;
  const std::string quoted = "\"" + entry + "\"";
  if (entry == "*") {
    verdict->warnings.push_back("\"*\" allows every site");
  } else if (IsPartialAddress(entry)) {
    verdict->warnings.push_back(quoted + " is numeric: it allows every address ending in ." +
                                entry + " (the plug-in walks numeric addresses like names)");
  } else if (entry.find('.') == std::string::npos) {
    verdict->warnings.push_back(quoted + " is a single label: it allows every host ending in ." +
                                entry);
  }
  if (entry != "*" && entry.find('*') != std::string::npos) {
    verdict->notes.push_back("only \"*\" is a wildcard; this entry allows a host named exactly " +
                             entry);
  }
  if (entry.back() == '.') {
    verdict->notes.push_back(quoted + " ends in a dot: it allows only host names written with "
                             "that final dot, and a host name without it is not allowed by it");
  }
}

std::string SiteNameRefusal(const std::string& name) {
  if (name.empty()) return "the site name is empty";
  if (name.find('\0') != std::string::npos) return "a site name cannot contain a NUL character";
  if (name.find('\\') != std::string::npos) return "a site name cannot contain a backslash";
  if (name.find("://") != std::string::npos) {
    return WithHint(name, "a URL is not a host name; the page's host name is what is matched");
  }
  if (name.find('/') != std::string::npos) return WithHint(name, "a host name has no path");
  if (HasBlank(name)) return "a host name has no spaces or control characters";
  if (name.find(':') != std::string::npos && name[0] != '[') {
    return WithHint(name, "a host name has no port; the port is never matched");
  }
  if (!IsAscii(name) && AsciiHostName(name).empty()) {
    return "not a valid international host name (or not UTF-8)";
  }
  return std::string();
}

}  // namespace

SiteNameVerdict CheckSiteName(const std::string& name) {
  SiteNameVerdict verdict;
  verdict.refusal = SiteNameRefusal(name);
  if (!verdict.refusal.empty()) return verdict;
  verdict.entry = name;
  if (!IsAscii(name)) {
    verdict.entry = AsciiHostName(name);
    verdict.notes.push_back("\"" + name + "\" is written as \"" + verdict.entry +
                            "\", the ASCII form in which browsers give it to the page");
  }
  AddWarnings(&verdict);
  return verdict;
}

}  // namespace npz::sites
