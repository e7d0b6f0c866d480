/*
 * Moves bytes between two processes through two rings in one shared section, one for each
 * direction. A side copies bytes, advances its own count, publishes it in the ring's head, and
 * sets an event only if the other side's flag says it waits. TryRead and TryWrite move what they
 * can at once; after a 0 without a violation the caller arms, waits if told to, disarms and tries
 * again. Open must succeed before any bytes are moved, and the two sides need opposite values of
 * `in`.
 */
#include "host/plugin_process/shared_rings.h"

#include <initializer_list>

namespace npzhost::plugin_process {

namespace {

// Exchanging 0 for 0 changes nothing but reads all 64 bits in one step, which a plain read in a
// 32-bit process need not do.
LONG64 Load(volatile LONG64* value) { return InterlockedCompareExchange64(value, 0, 0); }

// What a side spins before it sleeps: about the time the other side takes
// to answer a call that needs no host call of its own.
constexpr int kSpinMicroseconds = 200;

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart * 1e6 / frequency;
}

}  // namespace

bool MakeRings(RingHandles* handles) {
  handles->section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(SharedRings), nullptr);
  bool made = handles->section != nullptr;
  for (int i = 0; i < 2; ++i) {
    // Auto-reset: a set that comes before the wait is kept and lets one wait through, and a
    // leftover one costs just another try.
    handles->data[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    handles->room[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    made = made && handles->data[i] && handles->room[i];
  }
  if (!made) CloseRings(handles);
  return made;
}

void CloseRings(RingHandles* handles) {
  for (HANDLE* handle : {&handles->section, &handles->data[0], &handles->data[1],
                         &handles->room[0], &handles->room[1]}) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
  }
}

RingEnd::~RingEnd() {
  if (rings_) UnmapViewOfFile(rings_);
}

bool RingEnd::Open(const RingHandles& handles, int in) {
  handles_ = handles;
  in_ = in;
  rings_ = static_cast<SharedRings*>(
      MapViewOfFile(handles_.section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedRings)));
  return rings_ != nullptr;
}

size_t RingEnd::TryRead(void* data, size_t size) {
  RingHead& head = rings_->heads[in_];
  size_t used = 0;
  if (readCount_.Check(static_cast<uint64_t>(Load(&head.written)), &used)) return 0;
  const size_t count = used < size ? used : size;
  if (count == 0) return 0;
  CopyFromRing(rings_->data[in_], readCount_.At(), data, count);
  readCount_.Consumed(count);
  // Published after the copy, because the writer may overwrite these bytes as soon as it sees the
  // new count.
  InterlockedExchange64(&head.read, static_cast<LONG64>(readCount_.Read()));
  if (InterlockedCompareExchange(&head.writerWaiting, 0, 0)) SetEvent(handles_.room[in_]);
  return count;
}

size_t RingEnd::TryWrite(const void* data, size_t size) {
  const int out = 1 - in_;
  RingHead& head = rings_->heads[out];
  size_t room = 0;
  if (writeCount_.Check(static_cast<uint64_t>(Load(&head.read)), &room)) return 0;
  const size_t count = room < size ? room : size;
  if (count == 0) return 0;
  CopyIntoRing(rings_->data[out], writeCount_.At(), data, count);
  writeCount_.Produced(count);
  // The bytes must be in place first, as the reader may copy them once it sees this count.
  InterlockedExchange64(&head.written, static_cast<LONG64>(writeCount_.Written()));
  if (InterlockedCompareExchange(&head.readerWaiting, 0, 0)) SetEvent(handles_.data[out]);
  return count;
}

bool RingEnd::TryPeek(char* byte) {
  size_t used = 0;
  if (readCount_.Check(static_cast<uint64_t>(Load(&rings_->heads[in_].written)), &used) ||
      used == 0) {
    return false;
  }
  *byte = rings_->data[in_][readCount_.At()];
  return true;
}

const char* RingEnd::Violation() const {
  return readCount_.Violation() ? readCount_.Violation() : writeCount_.Violation();
}

bool RingEnd::ArmRead() {
  RingHead& head = rings_->heads[in_];
  const double until = Now() + kSpinMicroseconds;
  const auto mine = static_cast<LONG64>(readCount_.Read());
  while (Load(&head.written) == mine) {
    if (Now() > until) {
      // The flag goes up before the count is read again, while the writer stores its count before
      // it reads the flag. So at least one side sees the other's store, and the reader can't sleep
      // through a write.
      InterlockedExchange(&head.readerWaiting, 1);
      // What was written before the flag was seen needs no wake.
      if (Load(&head.written) != mine) break;
      return true;
    }
    YieldProcessor();
  }
  InterlockedExchange(&head.readerWaiting, 0);
  return false;
}

bool RingEnd::ArmWrite() {
  RingHead& head = rings_->heads[1 - in_];
  // Same order as in ArmRead, but without a spin. The ring is full when the counts differ by
  // exactly kRingBytes, such as read 5 and written 1048581.
  InterlockedExchange(&head.writerWaiting, 1);
  // Any other count than a full ring's is looked at (and checked) by TryWrite.
  if (static_cast<uint64_t>(Load(&head.read)) + kRingBytes != writeCount_.Written()) {
    InterlockedExchange(&head.writerWaiting, 0);
    return false;
  }
  return true;
}

void RingEnd::Disarm() {
  InterlockedExchange(&rings_->heads[in_].readerWaiting, 0);
  InterlockedExchange(&rings_->heads[1 - in_].writerWaiting, 0);
}

}  // namespace npzhost::plugin_process
