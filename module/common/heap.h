// The module's own memory: the process heap, with no C runtime in between.
#pragma once

#include <stddef.h>

namespace npz {

// Null when the heap has nothing left; never throws.
void* HeapAllocate(size_t size);
void HeapRelease(void* block);

// Tag for the one allocating form of `new` the module uses. The operator is
// noexcept, so a new-expression with it yields null instead of constructing
// into nothing; the plain throwing `new` is deliberately left undefined so
// that any use of it fails to link.
struct FallibleTag {};
inline constexpr FallibleTag fallible{};

}  // namespace npz

void* operator new(size_t size, npz::FallibleTag) noexcept;
void operator delete(void* block, npz::FallibleTag) noexcept;
