#include "tools/npzhost/common/command_line_words.h"

#include <windows.h>
#include <shellapi.h>

namespace npzhost::cli {

namespace {

// Inside quotes every character stands for itself except a quote and the
// backslashes before one: 2n backslashes and a quote are n backslashes and the
// quote's own meaning, 2n+1 and a quote are n backslashes and a literal quote.
// So each run of backslashes is doubled where a quote follows it, the closing
// one included.
void AppendQuoted(const std::wstring& word, std::wstring* line) {
  const bool plain =
      !word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos;
  if (plain) {
    *line += word;
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = 2 * backslashes + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, L'\\');
  *line += L'"';
}

}  // namespace

std::vector<std::wstring> CommandLineWords() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> result;
  for (int i = 1; words && i < count; ++i) result.push_back(words[i]);
  LocalFree(words);
  return result;
}

std::wstring QuotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& words) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& word : words) {
    line += L' ';
    AppendQuoted(word, &line);
  }
  return line;
}

}  // namespace npzhost::cli
