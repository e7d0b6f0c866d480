/*
 * Converts a host name in two steps, UTF-8 to UTF-16 and then IdnToAscii, and reports a failure of
 * either as an empty string.
 */
#include "tools/npzhost/sites/host_name_ascii.h"

#include <windows.h>

#include "tools/npzhost/common/text_encoding.h"

namespace npz::sites {

std::string AsciiHostName(const std::string& utf8) {
  const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
  // An empty input ends here too: MultiByteToWideChar returns 0 for a length of zero.
  if (wideLength <= 0) return std::string();
  std::wstring wide(wideLength, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      &wide[0], wideLength);
  wchar_t ascii[256];  // IdnToAscii's own limit for a host name
  const int asciiLength = IdnToAscii(0, wide.c_str(), wideLength, ascii, 256);
  if (asciiLength <= 0) return std::string();
  // Given an explicit input length, IdnToAscii writes no terminator, so the string is cut by
  // asciiLength.
  return npzhost::cli::Utf8(std::wstring(ascii, asciiLength));
}

}  // namespace npz::sites
