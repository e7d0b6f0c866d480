// The character encodings of pages and of the scripts and style sheets
// they name, as browsers decide them: the WHATWG Encoding standard's labels
// and names, decoded through the platform's code pages into UTF-8.
#pragma once

#include <string>

namespace npzhost::page {

// The encoding's name for a label ("latin1", " ISO-8859-1 ", "utf8" ...),
// as document.characterSet gives it ("windows-1252", "UTF-8"); empty for a
// label the standard does not know or one no page is decoded with
// ("replacement", "x-user-defined" where the platform lacks it).
std::string EncodingForLabel(const std::string& label);

// The encoding a byte order mark names ("UTF-8", "UTF-16LE", "UTF-16BE"), or empty.
std::string EncodingOfByteOrderMark(const std::string& bytes);

// The encoding a <meta charset> or <meta http-equiv="Content-Type"
// content="...charset=..."> in the first 1024 bytes names, by the HTML
// standard's prescan; empty when none does. A UTF-16 name is taken as
// UTF-8, as the standard says for a declaration in an ASCII-compatible file.
std::string EncodingOfMetaDeclaration(const std::string& bytes);

// Whether the bytes are UTF-8 throughout.
bool IsUtf8(const std::string& bytes);

// The page's encoding and why: "byte order mark", "<meta> declaration",
// "--encoding", "not UTF-8" (windows-1252) or "UTF-8 by default".
struct PageEncoding {
  std::string name;
  std::string why;
};
// `fallback` is the name --encoding gave, or empty.
PageEncoding DecidePageEncoding(const std::string& bytes, const std::string& fallback);

// The text in UTF-8; a byte order mark of the encoding (or any, which wins,
// as browsers decode) is dropped; bytes the encoding has no character for
// become U+FFFD.
std::string DecodeToUtf8(const std::string& bytes, const std::string& encoding);

}  // namespace npzhost::page
