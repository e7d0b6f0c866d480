// International host names in the form browsers give them to pages.
#pragma once

#include <string>

namespace npz::sites {

// The ASCII (punycode, "xn--") form of a UTF-8 host name, by IdnToAscii.
// Empty when the name is not valid UTF-8 or not a valid international name.
std::string AsciiHostName(const std::string& utf8);

}  // namespace npz::sites
