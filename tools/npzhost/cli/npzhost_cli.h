// npzhost's front door: one CLI11 command line that every command joins,
// parsed, then the chosen command run.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace npzhost {

extern const char kNpzhostVersion[];

// `words` are the UTF-8 words after the program name. Returns the exit code;
// a usage mistake is one line on `err` naming it, and exit code 2.
int RunNpzhost(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace npzhost
