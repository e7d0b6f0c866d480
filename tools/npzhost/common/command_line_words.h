// A Windows program gets one command line, which it splits into words itself.
// npzhost splits its own as CommandLineToArgvW does, and hands the same words
// on to its twin with the quoting that CommandLineToArgvW undoes exactly.
#pragma once

#include <string>
#include <vector>

namespace npzhost::cli {

// The words of this process's command line after the program name, as
// CommandLineToArgvW reads them.
std::vector<std::wstring> CommandLineWords();

// A command line that CommandLineToArgvW reads back as `program` followed by
// exactly `words`. `program` is quoted whole, as a program name is read up to
// the next quote and nothing in it is escaped; it holds no quote (no file name
// may), and it may not be empty.
std::wstring QuotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& words);

}  // namespace npzhost::cli
