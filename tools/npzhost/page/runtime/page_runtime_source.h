// The page runtime (runtime/*.js joined) and the build's copy of the DOM
// library, built into the program.
#pragma once

#include <cstddef>

namespace npzhost::page {

extern const char kPageRuntimeSource[];
extern const size_t kPageRuntimeSourceLength;
extern const char kDomLibrarySource[];
extern const size_t kDomLibrarySourceLength;

}  // namespace npzhost::page
