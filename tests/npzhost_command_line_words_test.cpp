// The words npzhost hands its twin: quoted so that CommandLineToArgvW, the
// reader on the other side, gives back exactly the same words.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tools/npzhost/common/command_line_words.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::cli {
namespace {

std::vector<std::wstring> ReadBack(const std::wstring& line) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> result(words, words + (words ? count : 0));
  LocalFree(words);
  return result;
}

std::string Shown(const std::vector<std::wstring>& words) {
  std::string shown;
  for (const std::wstring& word : words) shown += "[" + Utf8(word) + "]";
  return shown;
}

void ExpectRoundTrip(const std::wstring& program, const std::vector<std::wstring>& words) {
  const std::wstring line = QuotedCommandLine(program, words);
  std::vector<std::wstring> expected = {program};
  expected.insert(expected.end(), words.begin(), words.end());
  EXPECT_EQ(expected, ReadBack(line))
      << "words " << Shown(words) << " as the line " << Utf8(line) << " read back as "
      << Shown(ReadBack(line));
}

const wchar_t kProgram[] = L"C:\\Program Files (x86)\\npz tools\\npzhost64.exe";

TEST(CommandLineWords, AwkwardWordsReadBackExactly) {
  const std::vector<std::vector<std::wstring>> cases = {
      {},
      {L"ciraw"},
      {L""},
      {L"", L"", L"call"},
      {L"a b"},
      {L"a\tb", L" ", L"\t"},
      {L"\""},
      {L"\"\""},
      {L"a\"b", L"c"},
      {L"x\"", L"y"},                  // a first word ending in a quote
      {L"\"page.html"},               // ... and one starting with one
      {L"\"quoted words\""},
      {L"\\\"", L"\\\\\"", L"\\\\\\\"x"},  // backslashes before a quote
      {L"a\\", L"b"},                 // a trailing backslash, unquoted
      {L"a b\\", L"c"},               // ... inside quotes
      {L"a b\\\\\\", L"\\"},
      {L"\\\\server\\share\\my page.html"},
      {L"C:\\dir\\", L"--plugin"},
      {L"--hostname=a\"b c\\\"d"},
      {L"line\nbreak", L"vertical\vtab"},
      {L"caf\u00e9 \u00fcber", L"\u6f22\u5b57", L"\U0001F600\""},
  };
  for (const std::vector<std::wstring>& words : cases) ExpectRoundTrip(kProgram, words);
  ExpectRoundTrip(L"C:\\p\u00e9\\npzhost64.exe", {L"a \"b\""});
  ExpectRoundTrip(L"npzhost64.exe", {L"x"});
}

// Every word up to four characters long over the characters the reader
// treats specially, each between two others, so that no quoting of one word
// leaks into its neighbours.
TEST(CommandLineWords, EveryShortWordOfSpecialCharactersReadsBackExactly) {
  const std::wstring alphabet = L"a \t\"\\";
  std::vector<std::wstring> words = {L""};
  for (size_t begin = 0, length = 0; length < 4; ++length) {
    const size_t end = words.size();
    for (size_t i = begin; i < end; ++i) {
      for (const wchar_t c : alphabet) words.push_back(words[i] + c);
    }
    begin = end;
  }
  for (const std::wstring& word : words) ExpectRoundTrip(kProgram, {L"\\\"", word, L"a\\"});
}

}  // namespace
}  // namespace npzhost::cli
