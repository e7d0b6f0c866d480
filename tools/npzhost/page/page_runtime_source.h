// The text of page_runtime.js, built into the program.
#pragma once

#include <cstddef>

namespace npzhost::page {

extern const char kPageRuntimeSource[];
extern const size_t kPageRuntimeSourceLength;

}  // namespace npzhost::page
