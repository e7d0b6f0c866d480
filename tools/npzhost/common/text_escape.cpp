#include "tools/npzhost/common/text_escape.h"

#include <cstdio>

namespace npzhost::cli {

namespace {

// Length of the well-formed UTF-8 sequence at `i` (shortest form, no
// surrogates, at most U+10FFFF), or 0 if there is none; its code point in `cp`.
size_t Utf8Sequence(const std::string& bytes, size_t i, unsigned* cp) {
  const unsigned char lead = static_cast<unsigned char>(bytes[i]);
  size_t length;
  unsigned min;
  if (lead < 0x80) { *cp = lead; return 1; }
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; *cp = lead & 0x1F; min = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; *cp = lead & 0x0F; min = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; *cp = lead & 0x07; min = 0x10000; }
  else return 0;
  if (bytes.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (next & 0x3F);
  }
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return length;
}

std::string Hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Escape(const std::string& bytes, bool quoted) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned cp = 0;
    const size_t length = Utf8Sequence(bytes, i, &cp);
    if (length == 0) {
      out += Hex("\\x%02X", static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (quoted && (cp == '"' || cp == '\\')) out += '\\', out += static_cast<char>(cp);
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp < 0x20 || cp == 0x7F) out += Hex("\\x%02X", cp);
    else if (cp >= 0x80 && cp <= 0x9F) out += Hex("\\u%04X", cp);
    else out.append(bytes, i, length);
    i += length;
  }
  return out;
}

}  // namespace

std::string EscapeText(const std::string& bytes) { return Escape(bytes, true); }
std::string EscapeControls(const std::string& bytes) { return Escape(bytes, false); }

}  // namespace npzhost::cli
