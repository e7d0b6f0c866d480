/*
 * Parses IPv6 text into eight 16-bit pieces and prints them in one fixed spelling, so that
 * different spellings of an address end up as the same string. ParseIpv6 reads pieces from left to
 * right, leaves a dotted tail to ParseIpv4Tail and spreads the pieces around "::" at the end.
 * CanonicalIpv6 then finds the zero run to shorten and writes the text.
 */
#include "tools/npzhost/sites/ipv6_text.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace npz::sites {

namespace {

using Pieces = std::array<uint16_t, 8>;

// "1.2.3.4": four decimal parts of 0 to 255, none with a leading zero.
bool ParseIpv4Tail(const std::string& text, size_t at, uint16_t* high, uint16_t* low) {
  unsigned parts[4];
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    const size_t start = at;
    unsigned value = 0;
    // Three digits at most are taken, so value cannot overflow; a fourth digit fails the test for
    // a dot or for the end of the text.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
           at - start < 3) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    if (at == start || value > 255 || (text[start] == '0' && at - start > 1)) return false;
    parts[part] = value;
  }
  if (at != text.size()) return false;
  *high = static_cast<uint16_t>(parts[0] << 8 | parts[1]);
  *low = static_cast<uint16_t>(parts[2] << 8 | parts[3]);
  return true;
}

bool ParseIpv6(const std::string& text, Pieces* pieces) {
  pieces->fill(0);
  int count = 0;
  // Holds the number of pieces read before "::", or -1 while none was seen.
  int compressAt = -1;  // where "::" stands
  size_t at = 0;
  if (text.compare(0, 2, "::") == 0) {
    compressAt = 0;
    at = 2;
  } else if (text.empty() || text[0] == ':') {
    return false;
  }
  while (at < text.size()) {
    if (count == 8) return false;
    size_t end = at;
    unsigned value = 0;
    // A fifth digit is read only to make the piece too long for the length test below.
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) &&
           end - at < 5) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[end])));
      value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
      ++end;
    }
    // The digits read as hexadecimal are dropped and parsed again as decimal from `at`. The tail
    // fills two pieces, so at most six may come before it.
    if (end < text.size() && text[end] == '.') {
      if (count > 6 || !ParseIpv4Tail(text, at, &(*pieces)[count], &(*pieces)[count + 1])) {
        return false;
      }
      count += 2;
      break;
    }
    if (end == at || end - at > 4) return false;
    (*pieces)[count++] = static_cast<uint16_t>(value);
    at = end;
    if (at == text.size()) break;
    // A single colon at the end is refused, while "1::" passes because its first colon is followed
    // by another.
    if (text[at] != ':' || at + 1 == text.size()) return false;
    ++at;
    if (text[at] == ':') {
      if (compressAt >= 0) return false;
      compressAt = count;
      ++at;
    }
  }
  if (compressAt < 0) return count == 8;
  if (count == 8) return false;  // "::" stands for one zero piece at least
  const int after = count - compressAt;
  // Moves the pieces after "::" to the end, last one first so that none is overwritten before it
  // is copied. "1:2::3" has count 3 and compressAt 2: piece 2 goes to piece 7, then pieces 2 to 6
  // become zero.
  for (int k = 1; k <= after; ++k) (*pieces)[8 - k] = (*pieces)[count - k];
  for (int k = compressAt; k < 8 - after; ++k) (*pieces)[k] = 0;
  return true;
}

}  // namespace

std::optional<std::string> CanonicalIpv6(const std::string& text) {
  Pieces pieces;
  if (!ParseIpv6(text, &pieces)) return std::nullopt;
  // Starting at 1 keeps a lone zero piece from being shortened, and the strict comparison below
  // keeps the first of two equal runs.
  int runStart = -1, runLength = 1;
  for (int k = 0; k < 8;) {
    int length = 0;
    while (k + length < 8 && pieces[k + length] == 0) ++length;
    if (length > runLength) {
      runStart = k;
      runLength = length;
    }
    k += length ? length : 1;
  }
  std::string out;
  for (int k = 0; k < 8; ++k) {
    if (k == runStart) {
      // After an earlier piece one colon is already written, so one more completes "::"; at the
      // start both are needed.
      out += k == 0 ? "::" : ":";
      k += runLength - 1;
      continue;
    }
    char piece[5];
    std::snprintf(piece, sizeof piece, "%x", pieces[k]);
    out += piece;
    if (k != 7) out += ':';
  }
  return out;
}

}  // namespace npz::sites
