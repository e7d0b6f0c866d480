// Which of the four places a command may name. On 64-bit Windows
// --machine --wow64 is --machine again (the 32-bit view of
// HKLM\Software is HKLM\Software\Wow6432Node), and under Wine a write below
// HKCU\Software\Wow6432Node would hide HKCU\Software from 32-bit programs.
#pragma once

#include <string>

#include "tools/npzhost/common/allow_list_location.h"

namespace npz::sites {

using npzhost::cli::AllowListLocation;

// Empty when the command may go on; otherwise why not, with what to do instead.
std::string LocationRefusal(const AllowListLocation& location, bool writing);

// " --machine", " --wow64", " --machine --wow64" or "": the options that name
// the place on a command line, for the commands npzhost suggests.
std::string PlaceFlags(const AllowListLocation& location);

// DisplayPath, with the view named where the registry has two.
std::string DisplayPlace(const AllowListLocation& location);

}  // namespace npz::sites
