// A checking layer over a Win32 heap for the allocations of code under test.
// Every block gets guard bytes after the size asked for, checked when it is
// freed and whenever Check runs; new blocks are filled with a pattern of
// their own unless zeroing was asked for; freed blocks are poisoned and held
// back from the real heap for a while, so that a late write into one is seen
// and a late read finds poison, not somebody else's data.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace npzhost {

struct HeapFault {
  enum class Kind {
    Overrun,         // a guard byte after a block was overwritten
    WriteAfterFree,  // a freed, poisoned block was written
    DoubleFree,      // a block freed while it was held back after its free
    ForeignFree,     // a block this heap never handed out
  };
  Kind kind;
  void* block;
  SIZE_T size;    // bytes asked for
  SIZE_T offset;  // of the first changed byte, from the block's start
};

std::string Describe(const HeapFault& fault);

class GuardedHeap {
 public:
  static constexpr SIZE_T kGuardBytes = 16;
  static constexpr BYTE kGuard = 0xFD;
  static constexpr BYTE kFresh = 0xCD;
  static constexpr BYTE kPoison = 0xDD;

  // Freed blocks are held back until more than `heldBlocks` of them, or more
  // than `heldBytes` in all, wait; the oldest then goes to the real heap.
  explicit GuardedHeap(size_t heldBlocks = 256, size_t heldBytes = 4u << 20);
  ~GuardedHeap();  // gives the held-back blocks to the real heap
  GuardedHeap(const GuardedHeap&) = delete;
  GuardedHeap& operator=(const GuardedHeap&) = delete;

  // HeapAlloc and HeapFree as the code under test calls them.
  void* Allocate(HANDLE heap, DWORD flags, SIZE_T size);
  BOOL Free(HANDLE heap, DWORD flags, void* block);

  // Looks at the guards of every live block and the poison of every held
  // block; a fault is reported once, and the bytes are then made good again.
  void Check();
  // Checks, then hands over every fault found so far.
  std::vector<HeapFault> TakeFaults();

  const std::map<void*, SIZE_T>& Live() const { return live_; }
  size_t HeldBack() const { return held_.size(); }

 private:
  struct Held {
    HANDLE heap;
    DWORD flags;
    void* block;
    SIZE_T size;
  };

  void CheckGuard(void* block, SIZE_T size);
  void CheckPoison(const Held& held);
  void Release(const Held& held);

  size_t heldBlocksLimit_;
  size_t heldBytesLimit_;
  std::map<void*, SIZE_T> live_;
  std::deque<Held> held_;
  std::map<void*, SIZE_T> heldIndex_;  // block -> size, for the held blocks
  size_t heldBytes_ = 0;
  std::vector<HeapFault> faults_;
};

}  // namespace npzhost
