// UTF-8 <-> UTF-16 for paths, command-line words and version strings: the
// host works in UTF-8 and talks to Windows in UTF-16.
#pragma once

#include <string>

namespace npzhost::cli {

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);
// ASCII-only case folding, enough for MIME types and file names we compare.
std::string AsciiLower(std::string text);
std::wstring AsciiLower(std::wstring text);
// Registry paths compare without regard to case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

}  // namespace npzhost::cli
