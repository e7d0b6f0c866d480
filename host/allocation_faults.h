// One switchboard for failing the plug-in's allocations, whichever path they
// take: its own heap, the two BSTR allocators, or the host's NPN_MemAlloc.
#pragma once

#include <cstdint>

namespace npzhost {

enum class AllocationPath : uint32_t {
  ModuleHeap = 1u << 0,
  SysAllocStringLen = 1u << 1,
  SysAllocStringByteLen = 1u << 2,
  HostMemAlloc = 1u << 3,
};

class AllocationFaults {
 public:
  static AllocationFaults& Instance();

  // Fails the n-th allocation attempt from now on (1-based) on any path; 0 disarms.
  void FailNth(uint32_t n) { failAt_ = n; attempts_ = 0; injected_ = 0; }
  // Fails every attempt on the given paths (a bit set of AllocationPath) until cleared.
  void FailAlways(uint32_t paths) { failPaths_ = paths; }
  void Clear() { failAt_ = 0; failPaths_ = 0; attempts_ = 0; injected_ = 0; }

  // Asked by every hooked allocator before it allocates.
  bool ShouldFail(AllocationPath path);

  uint32_t Attempts() const { return attempts_; }
  uint32_t Injected() const { return injected_; }

 private:
  uint32_t failAt_ = 0;
  uint32_t failPaths_ = 0;
  uint32_t attempts_ = 0;
  uint32_t injected_ = 0;
};

}  // namespace npzhost
