// The counters of one shared ring, as one side keeps them: its own count in
// its own memory, the other side's believed only after a check. The other
// side can write anything into the shared head, so a position is only ever
// computed from this side's count, and the other side's is read once per
// use and checked against it: what is written is never less than what was
// read, never more than a ring ahead of it, and neither count goes back.
// Plain C++, so that the fuzz target can build it for the host machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace npzhost::plugin_process {

constexpr size_t kRingBytes = 1 << 20;

// The side that reads the ring: owns the read count.
class RingReadCount {
 public:
  // What may be read now, given the writer's count as it was just read from
  // the head; null, or the violation (then this count is broken for good).
  const char* Check(uint64_t written, size_t* available);
  void Consumed(size_t count) { read_ += count; }
  uint64_t Read() const { return read_; }
  size_t At() const { return static_cast<size_t>(read_ % kRingBytes); }
  const char* Violation() const { return violation_; }

 private:
  uint64_t read_ = 0;
  uint64_t seenWritten_ = 0;
  const char* violation_ = nullptr;
};

// The side that writes the ring: owns the written count.
class RingWriteCount {
 public:
  // The room there is now, given the reader's count as it was just read.
  const char* Check(uint64_t read, size_t* room);
  void Produced(size_t count) { written_ += count; }
  uint64_t Written() const { return written_; }
  size_t At() const { return static_cast<size_t>(written_ % kRingBytes); }
  const char* Violation() const { return violation_; }

 private:
  uint64_t written_ = 0;
  uint64_t seenRead_ = 0;
  const char* violation_ = nullptr;
};

// Copies `size` bytes out of or into a ring of kRingBytes starting at `at`
// (below kRingBytes), wrapping at its end; `size` at most kRingBytes.
void CopyFromRing(const char* ring, size_t at, void* to, size_t size);
void CopyIntoRing(char* ring, size_t at, const void* from, size_t size);

}  // namespace npzhost::plugin_process
