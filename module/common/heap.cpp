/*
 * Routes the module's allocations and its delete operators to the process heap, so that both ends
 * of an object's life use the same one.
 */
#include "module/common/heap.h"

#include <windows.h>

namespace npz {

void* HeapAllocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void HeapRelease(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace npz

void* operator new(size_t size, npz::FallibleTag) noexcept { return npz::HeapAllocate(size); }
void operator delete(void* block, npz::FallibleTag) noexcept { npz::HeapRelease(block); }
// Ordinary delete expressions end here, even for objects made with the tagged new.
void operator delete(void* block) noexcept { npz::HeapRelease(block); }
void operator delete(void* block, size_t) noexcept { npz::HeapRelease(block); }
