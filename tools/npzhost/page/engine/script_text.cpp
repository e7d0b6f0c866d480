#include "tools/npzhost/page/engine/script_text.h"


namespace npzhost::page {

namespace {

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

// The code point of the (extended, surrogate-permitting) UTF-8 sequence at
// `i`, advancing `i`; U+FFFD and one byte for a malformed one.
unsigned NextCodePoint(const std::string& text, size_t* i, bool allowSurrogates) {
  const unsigned char lead = static_cast<unsigned char>(text[*i]);
  size_t length;
  unsigned cp, min;
  if (lead < 0x80) { ++*i; return lead; }
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; min = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0F; min = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07; min = 0x10000; }
  else { ++*i; return 0xFFFD; }
  if (text.size() - *i < length) { ++*i; return 0xFFFD; }
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[*i + k]);
    if ((next & 0xC0) != 0x80) { ++*i; return 0xFFFD; }
    cp = (cp << 6) | (next & 0x3F);
  }
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (cp < min || cp > 0x10FFFF || (surrogate && !allowSurrogates)) { ++*i; return 0xFFFD; }
  *i += length;
  return cp;
}

// ASCII reads the same in both encodings; most names and values are ASCII.
bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string EngineTextFromUtf8(const std::string& utf8) {
  if (IsAscii(utf8)) return utf8;
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    AppendUtf8(NextCodePoint(utf8, &i, false), &out);
  }
  return out;
}

std::string Utf8FromEngineText(const std::string& engine) {
  if (IsAscii(engine)) return engine;
  std::string out;
  out.reserve(engine.size());
  for (size_t i = 0; i < engine.size();) {
    unsigned cp = NextCodePoint(engine, &i, true);
    if (cp >= 0xD800 && cp <= 0xDBFF && i < engine.size()) {
      size_t next = i;
      const unsigned low = NextCodePoint(engine, &next, true);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i = next;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(cp, &out);
  }
  return out;
}

}  // namespace npzhost::page
