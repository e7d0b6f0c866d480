// Which names may become allow-list entries.
#pragma once

#include <string>

namespace npz::sites {

// Null when the name can be an entry; otherwise why not. The plug-in never
// finds an entry for the empty name, and a backslash or a NUL would make a
// key somewhere other than directly below the root. Everything else is kept
// as it is: the plug-in matches names literally, and only "*" is a wildcard.
const char* SiteNameProblem(const std::string& name);

// True for names such as "*.example", which look like a pattern but allow
// only a host literally called so.
bool LooksLikePattern(const std::string& name);

}  // namespace npz::sites
