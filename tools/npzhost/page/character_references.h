// HTML character references as they appear in attribute values: the named
// references pages commonly use, and the numeric ones.
#pragma once

#include <cstddef>
#include <string>

namespace npzhost::page {

// Decodes the reference that starts with '&' at `text[at]` of an attribute
// value; appends its UTF-8 to `out` and returns the characters consumed, or
// 0 when the text there is not a reference (the '&' is then kept as is).
size_t DecodeCharacterReference(const std::string& text, size_t at, std::string* out);

void AppendUtf8(unsigned codePoint, std::string* out);

}  // namespace npzhost::page
