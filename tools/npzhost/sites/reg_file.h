// Allow-list entries as a registry file (.reg), the form an administrator
// can deploy with regedit /s, reg import or group policy.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;

struct RegFileEntry {
  AllowListLocation location;
  std::string name;     // UTF-8
  bool remove = false;  // a [-KEY] line
  int line = 0;
};

// Why a file is refused as a whole.
struct RegFileError {
  std::string why;
  int line = 0;  // the line it is about; 0 for the whole file
};

struct ParsedRegFile {
  std::vector<RegFileEntry> entries;
  int ignoredValues = 0;  // value lines: the plug-in reads no value of an entry
  // Every refused line, in file order, so that one pass shows all to fix;
  // a file that is no registry file at all has its one error.
  std::vector<RegFileError> errors;
};

// Reads "Windows Registry Editor Version 5.00" (UTF-16LE with its byte-order
// mark, or UTF-8) and "REGEDIT4" files. Only keys of the allow lists are
// accepted: one key outside them refuses the whole file, and so does a
// [-ROOT] line, which would delete a whole list ([ROOT] alone is harmless
// and passed over).
ParsedRegFile ParseRegFile(const std::string& bytes);

// A "Windows Registry Editor Version 5.00" file in UTF-16LE with CRLF lines,
// as regedit writes it. Where the registry has two views, HKLM entries are
// written below Software\Wow6432Node, so that a 64-bit regedit, reg import or
// group-policy client puts them where the 32-bit plug-in looks.
std::string WriteRegFile(const std::vector<RegFileEntry>& entries, bool twoViews);

}  // namespace npz::sites
