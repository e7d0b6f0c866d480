// COM answers as people look them up: the constant's name and what it means,
// so that "class not registered" is not left to a search for 0x80040154.
#pragma once

#include <windows.h>

#include <string>

namespace npzhost::cli {

struct HresultText {
  std::string name;     // "REGDB_E_CLASSNOTREG", or "0x8007007E" for one we do not name
  std::string value;    // "0x80040154"
  std::string meaning;  // "class not registered", or the system's message
};

HresultText DescribeHresult(HRESULT result);
// "REGDB_E_CLASSNOTREG (0x80040154): class not registered"
std::string HresultSentence(HRESULT result);

}  // namespace npzhost::cli
