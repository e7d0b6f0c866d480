// The page runtime (runtime/*.js joined) and the build's copy of the DOM
// library, built into the program as the engine's bytecode: the build
// compiles them (bytecode/), so that no page compiles them again.
#pragma once

#include <cstddef>

namespace npzhost::page {

extern const unsigned char kPageRuntimeBytecode[];
extern const size_t kPageRuntimeBytecodeLength;
extern const unsigned char kDomLibraryBytecode[];
extern const size_t kDomLibraryBytecodeLength;

}  // namespace npzhost::page
