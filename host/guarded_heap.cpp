/*
 * Moves each block through two states: Allocate enters it in live_, Free shifts it to held_ and
 * heldIndex_, and once a held-back limit is passed the oldest goes to HeapFree. The guard is
 * checked as a block leaves the first state and the poison as Free pushes it out of the second;
 * Check looks at both in between. Faults gather in faults_ until TakeFaults empties it. These
 * containers are shared without a lock, so calls on one heap must not overlap.
 */
#include "host/guarded_heap.h"

#include <cstdio>
#include <cstring>

namespace npzhost {

namespace {

// The first byte in [begin, begin + count) that is not `pattern`, or count.
SIZE_T FirstOther(const BYTE* begin, SIZE_T count, BYTE pattern) {
  for (SIZE_T i = 0; i < count; ++i) {
    if (begin[i] != pattern) return i;
  }
  return count;
}

const char* KindName(HeapFault::Kind kind) {
  switch (kind) {
    case HeapFault::Kind::Overrun: return "overrun";
    case HeapFault::Kind::WriteAfterFree: return "write after free";
    case HeapFault::Kind::DoubleFree: return "double free";
    case HeapFault::Kind::ForeignFree: return "free of a block never allocated";
  }
  return "?";
}

}  // namespace

std::string Describe(const HeapFault& fault) {
  // The whole address: a 64-bit block lies above 4 GiB.
  char text[160];
  // The star takes its width from the pointer size: 8 hex digits in a 32-bit process, 16 in a
  // 64-bit one.
  std::snprintf(text, sizeof text, "%s: block 0x%0*llx of %lu bytes, first changed byte at %lu",
                KindName(fault.kind), int(sizeof(void*) * 2),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(fault.block)),
                static_cast<unsigned long>(fault.size), static_cast<unsigned long>(fault.offset));
  return text;
}

GuardedHeap::GuardedHeap(size_t heldBlocks, size_t heldBytes)
    : heldBlocksLimit_(heldBlocks), heldBytesLimit_(heldBytes) {}

// Nothing is checked here and blocks still in live_ are not freed, so faults not yet taken are
// lost with the object.
GuardedHeap::~GuardedHeap() {
  for (const Held& held : held_) Release(held);
}

void* GuardedHeap::Allocate(HANDLE heap, DWORD flags, SIZE_T size) {
  // Keeps the sum below from wrapping: with a 32-bit SIZE_T, 0xFFFFFFF8 + 16 would come out as 8,
  // and the fills would run far past that tiny block.
  if (size > static_cast<SIZE_T>(-1) - kGuardBytes) return nullptr;
  auto* block = static_cast<BYTE*>(HeapAlloc(heap, flags, size + kGuardBytes));
  if (!block) return nullptr;
  // A block that is used before it is written shows the fresh pattern.
  if (!(flags & HEAP_ZERO_MEMORY)) std::memset(block, kFresh, size);
  std::memset(block + size, kGuard, kGuardBytes);
  live_[block] = size;
  return block;
}

BOOL GuardedHeap::Free(HANDLE heap, DWORD flags, void* block) {
  if (!block) return TRUE;
  auto live = live_.find(block);
  if (live == live_.end()) {
    // A second free counts as DoubleFree only while the block is held back; once it has gone to
    // the real heap, the same pointer is a ForeignFree with size 0.
    auto held = heldIndex_.find(block);
    if (held != heldIndex_.end()) {
      faults_.push_back({HeapFault::Kind::DoubleFree, block, held->second, 0});
    } else {
      faults_.push_back({HeapFault::Kind::ForeignFree, block, 0, 0});
    }
    // Never hand the real heap a pointer it may not own any more.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SIZE_T size = live->second;
  // Must come before the poison fill, which overwrites the guard bytes too.
  CheckGuard(block, size);
  live_.erase(live);
  std::memset(block, kPoison, size + kGuardBytes);
  held_.push_back({heap, flags, block, size});
  heldIndex_[block] = size;
  heldBytes_ += size + kGuardBytes;
  // With the default limits the 257th small block pushes out the first. A block that alone exceeds
  // the byte limit drains the queue and leaves in this same call; the count is then 0, so front()
  // is not reached on an empty queue.
  while (held_.size() > heldBlocksLimit_ || heldBytes_ > heldBytesLimit_) {
    Held oldest = held_.front();
    held_.pop_front();
    heldIndex_.erase(oldest.block);
    heldBytes_ -= oldest.size + kGuardBytes;
    CheckPoison(oldest);
    Release(oldest);
  }
  return TRUE;
}

void GuardedHeap::Check() {
  for (const auto& block : live_) CheckGuard(block.first, block.second);
  for (const Held& held : held_) CheckPoison(held);
}

std::vector<HeapFault> GuardedHeap::TakeFaults() {
  Check();
  std::vector<HeapFault> taken;
  taken.swap(faults_);
  return taken;
}

void GuardedHeap::CheckGuard(void* block, SIZE_T size) {
  BYTE* guard = static_cast<BYTE*>(block) + size;
  const SIZE_T changed = FirstOther(guard, kGuardBytes, kGuard);
  if (changed == kGuardBytes) return;
  // The offset counts from the block's start: for 10 bytes asked for and the third guard byte
  // changed, changed is 2 and the offset 12.
  faults_.push_back({HeapFault::Kind::Overrun, block, size, size + changed});
  std::memset(guard, kGuard, kGuardBytes);
}

void GuardedHeap::CheckPoison(const Held& held) {
  auto* bytes = static_cast<BYTE*>(held.block);
  // Covers the former guard bytes as well. A late write that happens to store the poison value
  // goes unnoticed.
  const SIZE_T changed = FirstOther(bytes, held.size + kGuardBytes, kPoison);
  if (changed == held.size + kGuardBytes) return;
  faults_.push_back({HeapFault::Kind::WriteAfterFree, held.block, held.size, changed});
  std::memset(bytes, kPoison, held.size + kGuardBytes);
}

void GuardedHeap::Release(const Held& held) { HeapFree(held.heap, held.flags, held.block); }

}  // namespace npzhost
