// Which names may become allow-list entries, and what an entry allows. The
// plug-in matches the page's host name, its parent domains (cutting at the
// first dot) and "*" literally against key names, so a name that no host
// name can equal is refused with a hint, and one that allows more than it
// seems to is kept with a warning.
#pragma once

#include <string>
#include <vector>

namespace npz::sites {

struct SiteNameVerdict {
  std::string entry;    // the key name to write; the name itself unless converted
  std::string refusal;  // why the name can never be an entry; empty if it can
  std::string suggestion;  // with a refusal: the host name the word holds, if one
  std::vector<std::string> notes;     // what was done to the name
  std::vector<std::string> warnings;  // what the entry allows beyond the obvious
};

// `name` is UTF-8 as typed. An international name becomes its ASCII form
// (punycode), the form in which browsers hand the host name to the page.
SiteNameVerdict CheckSiteName(const std::string& name);

// What `remove` takes: any name a key can have, so that an entry another tool
// wrote ("..", "a b") can go; only a URL, a path or a port (with the
// suggestion), an empty name, a NUL, a backslash or an overlong name are refused.
SiteNameVerdict CheckNameToRemove(const std::string& name);

}  // namespace npz::sites
