#include "host/host_memory_heap.h"

#include <cstdint>

namespace npzhost {

namespace {

constexpr uint64_t kFourGiB = 0x100000000ull;

// Takes every free range below 4 GiB out of use for the rest of the process,
// so that a heap created afterwards, and its growth, lies above.
void ReserveLowAddressSpace() {
  MEMORY_BASIC_INFORMATION range;
  for (uintptr_t at = 0x10000; at < kFourGiB && VirtualQuery(reinterpret_cast<void*>(at), &range,
                                                              sizeof range);
       at = reinterpret_cast<uintptr_t>(range.BaseAddress) + range.RegionSize) {
    if (range.State != MEM_FREE) continue;
    SIZE_T size = range.RegionSize;
    const uintptr_t base = reinterpret_cast<uintptr_t>(range.BaseAddress);
    if (base + size > kFourGiB) size = kFourGiB - base;
    // Reservations start on the allocation granularity; a sliver before it stays free.
    const uintptr_t start = (base + 0xFFFF) & ~uintptr_t(0xFFFF);
    if (start < base + size) {
      VirtualAlloc(reinterpret_cast<void*>(start), base + size - start, MEM_RESERVE,
                   PAGE_NOACCESS);
    }
  }
}

HANDLE CreateHostMemoryHeap() {
  if (sizeof(void*) != 8) return GetProcessHeap();
  ReserveLowAddressSpace();
  HANDLE heap = HeapCreate(0, 0, 0);
  return heap ? heap : GetProcessHeap();
}

}  // namespace

HANDLE HostMemoryHeap() {
  static const HANDLE heap = CreateHostMemoryHeap();
  return heap;
}

}  // namespace npzhost
