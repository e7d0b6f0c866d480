/*
 * Turns one character reference per call into UTF-8. Text that starts with "&#" goes to the
 * numeric path, anything else is looked up in a fixed table of names, and both paths write through
 * AppendUtf8. The result counts the characters used up from the '&' on, so the caller can step
 * over them; with 0 nothing has been appended. No state is kept between calls.
 */
#include "tools/npzhost/page/character_references.h"

#include <cstring>

namespace npzhost::page {

namespace {

struct NamedReference {
  const char* name;
  unsigned codePoint;
  bool legacy;  // also recognised without its semicolon
};

// The order of the entries does not matter: one is taken only before ';' or, if legacy, before a
// character that cannot continue a name, so a short name cannot cut off a longer one.
const NamedReference kNamed[] = {
    {"amp", '&', true},      {"lt", '<', true},       {"gt", '>', true},
    {"quot", '"', true},     {"apos", '\'', false},   {"nbsp", 0xA0, true},
    {"copy", 0xA9, true},    {"reg", 0xAE, true},     {"shy", 0xAD, true},
    {"eacute", 0xE9, true},  {"egrave", 0xE8, true},  {"agrave", 0xE0, true},
    {"uuml", 0xFC, true},    {"ouml", 0xF6, true},    {"auml", 0xE4, true},
    {"szlig", 0xDF, true},   {"ccedil", 0xE7, true},  {"hellip", 0x2026, false},
    {"ndash", 0x2013, false}, {"mdash", 0x2014, false}, {"lsquo", 0x2018, false},
    {"rsquo", 0x2019, false}, {"ldquo", 0x201C, false}, {"rdquo", 0x201D, false},
    {"euro", 0x20AC, false}, {"trade", 0x2122, false}, {"times", 0xD7, true},
};

// Numeric references to 0x80..0x9F name the windows-1252 characters there.
const unsigned kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool IsAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects "&#" at `at`. For "&#x41;" the digits start at offset 3, the value is 4 * 16 + 1 = 65,
// and 6 characters are used up.
size_t DecodeNumeric(const std::string& text, size_t at, std::string* out) {
  size_t i = at + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const size_t digitsStart = i;
  unsigned long value = 0;
  for (; i < text.size(); ++i) {
    const bool decimal = text[i] >= '0' && text[i] <= '9';
    const int digit = hex ? HexDigit(text[i]) : (decimal ? text[i] - '0' : -1);
    if (digit < 0) break;
    // Once past 0x10FFFF the value stops growing while its digits are still consumed. It thus
    // stays at or below 0x10FFFFF, and a long run of digits cannot wrap round to a valid
    // character.
    if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
  }
  if (i == digitsStart) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  // Zero, surrogates and values out of range become the replacement character. 150 is 0x96, entry
  // 22 of the table, and so becomes 0x2013.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  else if (value >= 0x80 && value <= 0x9F) value = kWindows1252[value - 0x80];
  AppendUtf8(static_cast<unsigned>(value), out);
  return i - at;
}

}  // namespace

// Expects a code point up to 0x10FFFF that is no surrogate, which DecodeNumeric makes sure of.
// 0xE9 takes two bytes, 0xC3 0xA9.
void AppendUtf8(unsigned cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t DecodeCharacterReference(const std::string& text, size_t at, std::string* out) {
  if (at + 1 < text.size() && text[at + 1] == '#') return DecodeNumeric(text, at, out);
  for (const NamedReference& named : kNamed) {
    const size_t length = std::strlen(named.name);
    if (text.compare(at + 1, length, named.name) != 0) continue;
    const size_t end = at + 1 + length;
    if (end < text.size() && text[end] == ';') {
      AppendUtf8(named.codePoint, out);
      // The name plus '&' and ';': "&lt;" uses up 4 characters, and the legacy form "&lt" below
      // only 3.
      return length + 2;
    }
    // In an attribute value a reference without its semicolon stands only
    // when what follows could not continue a name ("&ampx", "&amp=" stay).
    const bool continues =
        end < text.size() && (text[end] == '=' || IsAsciiAlphanumeric(text[end]));
    if (named.legacy && !continues) {
      AppendUtf8(named.codePoint, out);
      return length + 1;
    }
  }
  return 0;
}

}  // namespace npzhost::page
