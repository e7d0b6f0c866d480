/*
 * Turns pointers, raw bytes and recorded host calls into text for failure messages; quoting goes
 * through the escaping function, and the described calls come out as a list that the bracketed
 * join can print.
 */
#include "tests/support/printing.h"

#include <cstdint>
#include <cstdio>

namespace npztest {

std::string HexAddress(const void* address) {
  // unsigned long is 32-bit on 64-bit Windows too: the whole pointer goes as
  // unsigned long long.
  char text[24];
  // Two digits per pointer byte: 8 on 32-bit, 16 on 64-bit. With "0x" and the NUL that is at most
  // 19 characters, inside the 24.
  std::snprintf(text, sizeof(text), "0x%0*llx", int(sizeof(void*) * 2),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

std::string PrintableBytes(const std::string& bytes, size_t limit) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Where plain char is signed, a byte such as 0xE9 would widen to a negative int and print as
    // FFFFFFE9; unsigned, it prints as \xE9.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    }
  }
  if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

std::string QuotedBytes(const std::string& bytes) { return "\"" + PrintableBytes(bytes) + "\""; }

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return "[" + text + "]";
}

std::vector<std::string> Described(const std::vector<npzhost::HostCall>& calls) {
  std::vector<std::string> described;
  for (const npzhost::HostCall& call : calls) described.push_back(Describe(call));
  return described;
}

}  // namespace npztest
