// npzhost's front door: one CLI11 command line that every command joins,
// parsed, then the chosen command run.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace npzhost {

// The version number alone; --version names the program before it.
extern const char kNpzhostVersion[];

// `words` are the UTF-8 words after the program name. Returns the exit code;
// a usage mistake is one line on `err` naming it, and exit code 2. Running
// out of memory, or any other exception, is one line on `err` and exit code 1.
int RunNpzhost(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// For the program itself: memory that runs out anywhere, inside a call from
// the plug-in too (where no exception may pass), ends npzhost with the same
// line and exit code 1 instead of the runtime's abort, whose 3 means "no plug-in".
void ExitWhenOutOfMemory();

}  // namespace npzhost
