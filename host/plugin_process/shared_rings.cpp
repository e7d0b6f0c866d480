#include "host/plugin_process/shared_rings.h"

#include <cstring>
#include <initializer_list>

namespace npzhost::plugin_process {

namespace {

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
  const LONG64 read = Load(&head.read);
  const size_t used = static_cast<size_t>(Load(&head.written) - read);
  const size_t count = used < size ? used : size;
  if (count == 0) return 0;
  const size_t at = static_cast<size_t>(read % kRingBytes);
  const size_t first = count < kRingBytes - at ? count : kRingBytes - at;
  std::memcpy(data, rings_->data[in_] + at, first);
  std::memcpy(static_cast<char*>(data) + first, rings_->data[in_], count - first);
  InterlockedExchange64(&head.read, read + static_cast<LONG64>(count));
  if (InterlockedCompareExchange(&head.writerWaiting, 0, 0)) SetEvent(handles_.room[in_]);
  return count;
}

size_t RingEnd::TryWrite(const void* data, size_t size) {
  const int out = 1 - in_;
  RingHead& head = rings_->heads[out];
  const LONG64 written = Load(&head.written);
  const size_t room = kRingBytes - static_cast<size_t>(written - Load(&head.read));
  const size_t count = room < size ? room : size;
  if (count == 0) return 0;
  const size_t at = static_cast<size_t>(written % kRingBytes);
  const size_t first = count < kRingBytes - at ? count : kRingBytes - at;
  std::memcpy(rings_->data[out] + at, data, first);
  std::memcpy(rings_->data[out], static_cast<const char*>(data) + first, count - first);
  InterlockedExchange64(&head.written, written + static_cast<LONG64>(count));
  if (InterlockedCompareExchange(&head.readerWaiting, 0, 0)) SetEvent(handles_.data[out]);
  return count;
}

bool RingEnd::TryPeek(char* byte) {
  RingHead& head = rings_->heads[in_];
  const LONG64 read = Load(&head.read);
  if (Load(&head.written) == read) return false;
  *byte = rings_->data[in_][read % kRingBytes];
  return true;
}

bool RingEnd::ArmRead() {
  RingHead& head = rings_->heads[in_];
  const double until = Now() + kSpinMicroseconds;
  while (Load(&head.written) == Load(&head.read)) {
    if (Now() > until) {
      InterlockedExchange(&head.readerWaiting, 1);
      // What was written before the flag was seen needs no wake.
      if (Load(&head.written) != Load(&head.read)) break;
      return true;
    }
    YieldProcessor();
  }
  InterlockedExchange(&head.readerWaiting, 0);
  return false;
}

bool RingEnd::ArmWrite() {
  RingHead& head = rings_->heads[1 - in_];
  InterlockedExchange(&head.writerWaiting, 1);
  if (Load(&head.written) - Load(&head.read) < static_cast<LONG64>(kRingBytes)) {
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
