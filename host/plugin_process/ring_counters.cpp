/*
 * Turns the other side's count into a number of bytes that may be moved, and copies those bytes
 * across the ring's end. A caller runs Check, copies at most the amount it gave, then advances its
 * own count by what it copied. The first violation sticks: every later Check returns it again with
 * an amount of 0.
 */
#include "host/plugin_process/ring_counters.h"

#include <cstring>

namespace npzhost::plugin_process {

const char* RingReadCount::Check(uint64_t written, size_t* available) {
  *available = 0;
  if (violation_) return violation_;
  // What was read never passes what was seen written, so a count that does
  // not go back is never below what was read either.
  if (written < seenWritten_) {
    violation_ = "the count of bytes it wrote went back";
  } else if (written - read_ > kRingBytes) {
    violation_ = "the count of bytes it wrote ran more than the ring ahead of what was read";
  } else {
    seenWritten_ = written;
    *available = static_cast<size_t>(written - read_);
  }
  return violation_;
}

const char* RingWriteCount::Check(uint64_t read, size_t* room) {
  *room = 0;
  if (violation_) return violation_;
  if (read < seenRead_) {
    violation_ = "the count of bytes it read went back";
  } else if (read > written_) {
    violation_ = "the count of bytes it read ran past what was written";
  } else {
    seenRead_ = read;
    *room = kRingBytes - static_cast<size_t>(written_ - read);
  }
  return violation_;
}

void CopyFromRing(const char* ring, size_t at, void* to, size_t size) {
  // With `at` 1048570 and `size` 10, 6 bytes lie before the end and 4 at the start; without a wrap
  // the second copy has size 0.
  const size_t first = size < kRingBytes - at ? size : kRingBytes - at;
  std::memcpy(to, ring + at, first);
  std::memcpy(static_cast<char*>(to) + first, ring, size - first);
}

void CopyIntoRing(char* ring, size_t at, const void* from, size_t size) {
  const size_t first = size < kRingBytes - at ? size : kRingBytes - at;
  std::memcpy(ring + at, from, first);
  std::memcpy(ring, static_cast<const char*>(from) + first, size - first);
}

}  // namespace npzhost::plugin_process
