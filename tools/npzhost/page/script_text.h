// Text between UTF-8 (pages, the plug-in, the output) and the script
// engine's own strings, which hold UTF-16 code units, one per encoded
// sequence: characters beyond U+FFFF are two surrogates there. NUL bytes
// pass both ways.
#pragma once

#include <string>

namespace npzhost::page {

// Bytes that are not UTF-8 become U+FFFD.
std::string EngineTextFromUtf8(const std::string& utf8);
// Surrogate pairs are joined; a lone surrogate becomes U+FFFD.
std::string Utf8FromEngineText(const std::string& engine);

}  // namespace npzhost::page
