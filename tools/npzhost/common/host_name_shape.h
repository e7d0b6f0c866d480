// Words that are plainly not a page's host name but say which one was meant:
// a URL, a host with a path or with a port. `sites add`, `sites check`,
// `sites remove` and the operation mode's --hostname refuse them alike and
// suggest the host name, since the plug-in matches window.location.hostname,
// which has no scheme, path or port.
#pragma once

#include <optional>
#include <string>

namespace npzhost::cli {

struct NotAHostName {
  std::string problem;     // "a URL is not a host name; ..."
  std::string suggestion;  // the host name it holds ("shop.example"), or empty
};

// Nothing for a word that has none of these shapes. A bracketed IPv6 address
// ("[::1]", as location.hostname gives it) is no port.
std::optional<NotAHostName> UrlShapedName(const std::string& name);

// "problem: npzhost sites add shop.example", or the problem alone when there
// is nothing to suggest. `command` is what comes before the suggested name,
// `after` what follows it (" --machine").
std::string WithSuggestion(const NotAHostName& refusal, const std::string& command,
                           const std::string& after = std::string());

}  // namespace npzhost::cli
