// Text between UTF-8 (pages, the plug-in, the output) and the script
// engine, which takes and gives UTF-8 but whose strings are UTF-16 code
// units: a lone surrogate of a string comes out as its own three bytes
// (and an older encoder's surrogate pair as two). NUL bytes pass both ways.
#pragma once

#include <string>

namespace npzhost::page {

// Bytes that are not UTF-8 become U+FFFD.
std::string EngineTextFromUtf8(const std::string& utf8);
// Surrogate pairs are joined; a lone surrogate becomes U+FFFD.
std::string Utf8FromEngineText(const std::string& engine);

}  // namespace npzhost::page
