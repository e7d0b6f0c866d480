// The block copy the module supplies itself (memory_functions.cpp), since it
// links no C runtime.
#pragma once

#include <stddef.h>

extern "C" void* memcpy(void* destination, const void* source, size_t count);
