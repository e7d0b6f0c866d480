/*
 * Fetches the system's text for a code, trims its ending and substitutes a fixed phrase when
 * nothing is left.
 */
#include "tools/npzhost/common/system_message.h"

namespace npzhost::cli {

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text, which LocalFree must release.
  // IGNORE_INSERTS leaves placeholders such as %1 in place, as no arguments are supplied.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
      0, nullptr);
  std::string message = length && text ? std::string(text, length) : std::string();
  LocalFree(text);
  // One line: the system's messages end in ".\r\n".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "no message for this code" : message;
}

std::string Win32ErrorText(LONG code) {
  return "error " + std::to_string(code) + ": " + SystemMessage(static_cast<DWORD>(code));
}

}  // namespace npzhost::cli
