/*
 * Backs the module's allocate and release functions with one guarded heap, built on first use; an
 * injected module-heap fault makes an allocation return null before the heap is touched.
 */
#include "tests/support/unit_heap.h"

#include "host/allocation_faults.h"
#include "module/common/heap.h"

namespace npztest {

npzhost::GuardedHeap& UnitHeap() {
  static npzhost::GuardedHeap heap;
  return heap;
}

}  // namespace npztest

namespace npz {

void* HeapAllocate(size_t size) {
  if (npzhost::AllocationFaults::Instance().ShouldFail(npzhost::AllocationPath::ModuleHeap)) {
    return nullptr;
  }
  return npztest::UnitHeap().Allocate(GetProcessHeap(), 0, size);
}

void HeapRelease(void* block) {
  if (block) npztest::UnitHeap().Free(GetProcessHeap(), 0, block);
}

}  // namespace npz
