// Where the loaded plug-in lives in memory, for tests that look at its state
// from outside: the module exports nothing but its three entry points, so its
// data is found by address range and by content.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace npztest {

struct ImageRange {
  const BYTE* begin;
  const BYTE* end;
  bool Contains(const void* address, size_t size = 1) const {
    auto* at = static_cast<const BYTE*>(address);
    return at >= begin && at + size <= end;
  }
};

// The whole mapped image, from its base to base + SizeOfImage.
ImageRange ImageOf(HMODULE module);
// The sections the loader maps writable (.data, .bss and the like).
std::vector<ImageRange> WritableSectionsOf(HMODULE module);
// The section holding `address`, or an empty range.
ImageRange SectionHolding(HMODULE module, const void* address);
// Every 4-byte-aligned place in the writable sections where `bytes` occur.
std::vector<const BYTE*> FindInWritableSections(HMODULE module, const void* bytes, size_t size);

}  // namespace npztest
