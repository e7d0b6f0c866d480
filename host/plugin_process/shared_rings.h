// The way the two sides' messages travel: a ring of shared memory each way,
// with an event the reader waits on when it finds nothing and one the writer
// waits on when it finds no room. Under Wine a pipe's round trip costs about
// three times an event's, and a side still spinning after its last message
// is woken by none at all. The pipe stays, for the start (it carries these
// handles' values) and for the crash notice written as the process dies.
// The section is shared with the plug-in's process, which may write anything
// into it: each side's positions come from its own counts (ring_counters.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "host/plugin_process/ring_counters.h"

namespace npzhost::plugin_process {

// The same bytes in a 32-bit and a 64-bit process.
struct alignas(8) RingHead {
  volatile LONG64 written;
  volatile LONG64 read;
  volatile LONG readerWaiting;
  volatile LONG writerWaiting;
};
static_assert(sizeof(RingHead) == 24, "one layout for both architectures");

struct SharedRings {
  RingHead heads[2];  // [0] towards the plug-in side, [1] towards the page side
  char data[2][kRingBytes];
};

// The handles of one pair of rings, in the process that holds them.
struct RingHandles {
  HANDLE section = nullptr;
  HANDLE data[2] = {};  // set when ring i has something to read
  HANDLE room[2] = {};  // set when ring i has room again
};
constexpr int kRingHandleCount = 5;

// Makes the section and the events (not inheritable: they are given to the
// plug-in side's process by duplication).
bool MakeRings(RingHandles* handles);
void CloseRings(RingHandles* handles);

// One side's view: it reads ring `in` and writes ring 1 - in. The handles
// stay its owner's.
class RingEnd {
 public:
  RingEnd() = default;
  ~RingEnd();
  RingEnd(const RingEnd&) = delete;
  RingEnd& operator=(const RingEnd&) = delete;

  bool Open(const RingHandles& handles, int in);

  // Bytes moved now, without waiting: 0 when there is nothing or no room,
  // or when the other side's count broke the ring (then Violation() says how).
  size_t TryRead(void* data, size_t size);
  size_t TryWrite(const void* data, size_t size);
  bool TryPeek(char* byte);  // whether something waits to be read
  // Tries for a short while, then says it will wait: false when something
  // came meanwhile (read again), true to wait on DataEvent.
  bool ArmRead();
  bool ArmWrite();
  void Disarm();
  HANDLE DataEvent() const { return handles_.data[in_]; }
  HANDLE RoomEvent() const { return handles_.room[1 - in_]; }
  // What the other side did to a count, first of the two rings; null while sound.
  const char* Violation() const;

 private:
  RingHandles handles_;
  SharedRings* rings_ = nullptr;
  int in_ = 0;
  RingReadCount readCount_;    // of ring in_
  RingWriteCount writeCount_;  // of ring 1 - in_
};

}  // namespace npzhost::plugin_process
